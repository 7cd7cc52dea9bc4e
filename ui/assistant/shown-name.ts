// A name an assistant gives (its own, a tool's) as the writer reads it. The name is
// the assistant's to choose: its controls and format characters are dropped, so none
// can hide in it or turn the text around it (a right-to-left override would), and
// inside a line it sits in an isolate of its own, so a right-to-left name keeps its
// direction without taking the words beside it along.

const hidden = /[\p{Cc}\p{Cf}]/gu;

/** The name without controls and format characters. */
export function plainName(name: string): string {
  return name.replace(hidden, '');
}

/** The plain name between a first-strong isolate and its end, for a line of text. */
export function isolatedName(name: string): string {
  return `\u2068${plainName(name)}\u2069`;
}

/** A dictionary text around a name, cut where the name goes, for a view that sets the
 * name in an element of its own (`<bdi>`). */
export function aroundName(text: (name: string) => string): [string, string] {
  const mark = '\u0000';
  const whole = text(mark);
  const at = whole.indexOf(mark);
  return at < 0 ? [whole, ''] : [whole.slice(0, at), whole.slice(at + mark.length)];
}
