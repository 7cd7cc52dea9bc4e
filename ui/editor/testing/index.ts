// What tests outside the framework may use besides its front door: small trees written
// and read in one notation, and carets placed in them. (The Chromium harness and the
// watchdog, which drive a browser from the test's side, are `engine.ts` and `watchdog.ts`.)
export { novelTypes, regionEditor, build, outline, tidy, textBlocks, mountWithCaret, placeCaret, settle } from './regions';
