// The paper pile alone on a page, as a web process of its own would hold it: the
// library's scene for a book of the given words, its canvas the size of the library's
// pile panel (`?width=&height=` in CSS pixels), fallen and left breathing.
import { createPileScene } from '../../ui/library/pile/scene';
import { publish } from './frames';

const query = new URLSearchParams(location.search);
const canvas = document.getElementById('pile') as HTMLCanvasElement;
canvas.style.width = `${Number(query.get('width') ?? 700)}px`;
canvas.style.height = `${Number(query.get('height') ?? 900)}px`;
const scene = createPileScene(canvas, { placeholder: '' });
scene.show(Number(query.get('words') ?? 250_000), 'fall');
scene.title(query.get('title') ?? 'Le Long Hiver', false, false, false);
const drawn = () => (scene.frames > 0 ? publish({ frames: scene.frames, drawn: scene.pile !== null }) : requestAnimationFrame(drawn));
requestAnimationFrame(drawn);
