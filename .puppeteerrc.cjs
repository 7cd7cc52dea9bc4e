// The accessibility checker of the EPUB tests drives Debian's chromium (its path is given
// by the test): the browser of the checker's own package is never downloaded.
module.exports = { skipDownload: true };
