// The linter's rules for the page code of ecmlog: the report's page and the
// live page, each a plain browser script (no modules, no build step) that
// shares what it must through one window global. scripts/check-js.sh runs it
// with the packages that package-lock.json pins; the layout of the code is
// Prettier's (.prettierrc.json), so no rule here is about layout.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  js.configs.recommended,
  {
    files: ['**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      // uPlot: the charting library, embedded before the report's own script.
      globals: { ...globals.browser, uPlot: 'readonly' },
    },
    rules: {
      'eqeqeq': ['error', 'smart'], // == null stands for "null or undefined"
      'no-var': 'error',
      'prefer-const': 'error',
      'strict': ['error', 'function'], // each file one function, strict inside
      'no-shadow': 'error',
      'no-implicit-globals': 'error', // the one global is set on window by name
    },
  },
];
