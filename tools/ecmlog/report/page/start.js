// ecmlog report, last of the page's parts: every part has said what it needs
// and what it does with a drive, so the first drive is shown.
(function () {
  'use strict';
  const page = window.ecmlogPage;
  page.show(0).catch(page.fail);
})();
