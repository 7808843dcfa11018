// ecmlog report, the fix at the top: the drive card behind its "copy"
// button, put on the clipboard where the browser lets the page write there
// (a page opened from a file often may not), else shown and selected for a
// copy by hand.
(function () {
  'use strict';
  const button = document.getElementById('copy-card');
  const card = document.getElementById('card-text');
  const state = document.getElementById('copy-state');
  if (!button || !card) return;

  function selectCard() {
    card.hidden = false;
    const range = document.createRange();
    range.selectNodeContents(card);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    state.textContent = 'selected: copy it with Ctrl+C (or your device’s copy)';
    button.dataset.copied = 'selected';
  }

  button.addEventListener('click', function () {
    const text = card.textContent;
    if (!navigator.clipboard || !navigator.clipboard.writeText) {
      selectCard();
      return;
    }
    navigator.clipboard.writeText(text).then(function () {
      state.textContent = 'copied: paste it in a post';
      button.dataset.copied = 'clipboard';
    }, selectCard);
  });
})();
