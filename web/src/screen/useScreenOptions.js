// The big screen's show options, kept per activity on this screen: the judge status strip while scoring
// is open, whether a closed player's result is revealed step by step or shown at once, and the audience's
// vote QR code while scoring is open (when the activity's setting shows it).
import { reactive, watch } from 'vue';
import { readJson, writeJson } from '../live/storage.js';

const KEY = 'grade.screen.options';
const defaults = { strip: true, reveal: false, qr: true };

export function useScreenOptions(acid) {
  const options = reactive({ ...defaults });
  watch(
    acid,
    (id) => Object.assign(options, defaults, id ? readJson(KEY)[id] : null),
    { immediate: true },
  );
  function toggle(name) {
    options[name] = !options[name];
    if (!acid.value) return;
    writeJson(KEY, { ...readJson(KEY), [acid.value]: { strip: options.strip, reveal: options.reveal, qr: options.qr } });
  }
  return { options, toggle };
}
