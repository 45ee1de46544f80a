// The operator's keys on the big screen (a key typed into a field of the control bar is the field's).
import { onBeforeUnmount } from 'vue';

// keys: key -> action; enabled(): whether keys act now.
export function useScreenKeys(keys, enabled) {
  function onKey(event) {
    if (!enabled()) return;
    const tag = event.target?.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return;
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  }
  onBeforeUnmount(() => window.removeEventListener('keydown', onKey));
  return { listen: () => window.addEventListener('keydown', onKey) };
}
