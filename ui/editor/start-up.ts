// The editor's names the page's start-up may import before the editor is loaded: its one
// word counter, which the library window counts an import's words with. Only this little
// is drawn into the start-up's code; `document.ts`, whose modules the editor's own parts
// share, would draw them all in with it. `index.ts` exports the same name.
export { countWordsInText } from './word-count';
