// The pile's scene, exposed to an engine test; failures it reports are kept.
import { setReportSink } from '../../../ui/lib/report';
import { createPileScene } from '../../../ui/library/pile/scene';

const reports: string[] = [];
setReportSink((message) => reports.push(message));
Object.assign(window, { createPileScene, reports });
document.body.dataset.ready = 'true';
