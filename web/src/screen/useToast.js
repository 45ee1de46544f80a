// A short note to the operator at the foot of the big screen, gone after a few seconds.
import { onBeforeUnmount, ref } from 'vue';

const SHOWN_MS = 5000;

export function useToast() {
  const toast = ref('');
  let timer = 0;
  function say(text) {
    toast.value = text;
    clearTimeout(timer);
    timer = setTimeout(() => (toast.value = ''), SHOWN_MS);
  }
  onBeforeUnmount(() => clearTimeout(timer));
  return { toast, say };
}
