// The image functions of the feedback form, exposed to an engine test.
import { prepareImage, shrinkImage, decodeImage } from '../../../ui/lib/feedback/images';

Object.assign(window, { prepareImage, shrinkImage, decodeImage });
document.body.dataset.ready = 'true';
