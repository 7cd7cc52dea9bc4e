// The pile's scene, exposed to an engine test; failures it reports are kept.
import { holdFrames } from '../../../ui/lib/frame-holds';
import { setReportSink } from '../../../ui/lib/report';
import { createPileScene } from '../../../ui/library/pile/scene';
import { pileEngine } from '../../../ui/library/pile/settings';

const reports: string[] = [];
setReportSink((message) => reports.push(message));
Object.assign(window, { createPileScene, pileEngine, reports, holdFrames });
document.body.dataset.ready = 'true';
