// The pile's scene, exposed to an engine test; failures it reports are kept.
import { setReportSink } from '../../../ui/lib/report';
import { createPileScene } from '../../../ui/library/pile/scene';
import { pileEngine } from '../../../ui/library/pile/settings';

const reports: string[] = [];
setReportSink((message) => reports.push(message));
Object.assign(window, { createPileScene, pileEngine, reports });
document.body.dataset.ready = 'true';
