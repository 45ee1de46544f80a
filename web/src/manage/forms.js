// Form helpers: the server names a missing field as "<field>不能为空"; such a message belongs next to the
// field, any other one above the buttons.
import { reactive } from 'vue';
import { errorText } from './feedback.js';

export function useFormErrors() {
  const state = reactive({ fields: {}, form: '', busy: false });
  return {
    state,
    clear() {
      state.fields = {};
      state.form = '';
    },
    field(name, text) {
      state.fields[name] = text;
    },
    any() {
      return Object.keys(state.fields).length > 0 || !!state.form;
    },
    // Shows a failed request where it belongs.
    show(e, fieldNames = []) {
      const text = errorText(e);
      const match = /^(.+)不能为空$/.exec(text);
      if (match && fieldNames.includes(match[1])) state.fields[match[1]] = text;
      else state.form = text;
    },
    // Runs the request with the form marked busy; resolves to the reply or undefined on failure.
    async submit(action, fieldNames = []) {
      if (state.busy) return undefined;
      state.busy = true;
      state.form = '';
      state.fields = {};
      try {
        return (await action()) ?? true;
      } catch (e) {
        this.show(e, fieldNames);
        return undefined;
      } finally {
        state.busy = false;
      }
    },
  };
}

// A score or limit as typed: a plain decimal number, nothing else.
export function isDecimal(text) {
  return /^-?\d+(\.\d+)?$/.test(String(text ?? '').trim());
}
