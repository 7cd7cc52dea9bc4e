// The text of one list number in the formats both XML readers know.

const romanPairs: [number, string][] = [
  [1000, 'M'], [900, 'CM'], [500, 'D'], [400, 'CD'], [100, 'C'], [90, 'XC'],
  [50, 'L'], [40, 'XL'], [10, 'X'], [9, 'IX'], [5, 'V'], [4, 'IV'], [1, 'I'],
];

/** Roman numerals end at 3999; a larger number (only a damaged or hostile list holds one) keeps its digits. */
function roman(value: number): string {
  if (value > 3999) return String(value);
  let rest = value;
  let out = '';
  for (const [worth, letters] of romanPairs) {
    while (rest >= worth) {
      out += letters;
      rest -= worth;
    }
  }
  return out;
}

/** Bijective base 26: 1 is A, 26 is Z, 27 is AA. */
function letters(value: number): string {
  let rest = value;
  let out = '';
  while (rest > 0) {
    const digit = (rest - 1) % 26;
    out = String.fromCharCode(65 + digit) + out;
    rest = Math.floor((rest - 1) / 26);
  }
  return out;
}

export function formatListNumber(value: number, format: string): string {
  switch (format) {
    case 'decimalZero':
      return String(value).padStart(2, '0');
    case 'upperRoman':
      return value > 0 ? roman(value) : '';
    case 'lowerRoman':
      return value > 0 ? roman(value).toLowerCase() : '';
    case 'upperLetter':
      return value > 0 ? letters(value) : '';
    case 'lowerLetter':
      return value > 0 ? letters(value).toLowerCase() : '';
    default:
      return String(value);
  }
}
