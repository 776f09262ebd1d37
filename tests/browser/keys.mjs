// The keys the tests send, as each engine's driver names them, for the
// browser tests' driver: Puppeteer's for Chromium, WebDriver's for Firefox's
// BiDi and for WebKitWebDriver. Plain tables: this module depends on nothing.

// The keys the tests send, by KeyboardEvent.code: puppeteer's names where
// they differ from it, and WebDriver's code points (Return, not the keypad's
// Enter, which is WebDriver's "Enter").
export const PUPPETEER_KEYS = { Space: ' ' };
export const WEBDRIVER_KEYS = {
    ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
    Enter: '\uE006', Space: ' ',
    // Keys that are not the game's, and the keypad's. WebKit's driver sends
    // the keypad's Enter as the main one: the tests press it there through
    // the X server.
    Tab: '\uE004', Escape: '\uE00C', F1: '\uE031', F5: '\uE035', F11: '\uE03B',
    KeyA: 'a', KeyR: 'r', KeyW: 'w', Digit1: '1', Numpad4: '\uE01E', NumpadEnter: '\uE007',
    ControlLeft: '\uE009', AltLeft: '\uE00A',
};
