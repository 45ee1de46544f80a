// A part of the management page that follows the show: it reads its data again every few seconds while it
// is shown, and at once when asked (a live push). One read at a time; a request meanwhile reads once more
// after it, so the last change is never missed.
import { onBeforeUnmount, onMounted } from 'vue';

export const FOLLOW_MS = 5000;

export function useFollow(load, everyMs = FOLLOW_MS) {
  let reading = null;
  let again = false;
  async function read() {
    if (reading) {
      again = true;
      return;
    }
    reading = load();
    try {
      await reading;
    } finally {
      reading = null;
    }
    if (again) {
      again = false;
      read();
    }
  }
  let timer = 0;
  onMounted(() => {
    read();
    timer = setInterval(read, everyMs);
  });
  onBeforeUnmount(() => clearInterval(timer));
  return { read };
}
