// A list that pages and filters on the server: page, limit and filters go into the request, count comes
// back. A failed read leaves the last rows in place and shows the server's message.
import { reactive, ref } from 'vue';
import { call } from '../lib/api.js';
import { errorText } from './feedback.js';

export function useList(route, params = () => ({}), { limit = 20, paged = true } = {}) {
  const rows = ref([]);
  const state = reactive({ page: 1, limit, count: 0, loading: false, error: '', loaded: false });
  let serial = 0;

  async function load() {
    const mine = ++serial;
    state.loading = true;
    try {
      const query = paged ? { ...params(), page: state.page, limit: state.limit } : params();
      const reply = await call(route, query);
      if (mine !== serial) return;
      rows.value = Array.isArray(reply.data) ? reply.data : [];
      state.count = reply.count || 0;
      state.error = '';
      // A page emptied by deletions falls back to the last page that has rows.
      const last = Math.max(1, Math.ceil(state.count / state.limit));
      if (paged && state.page > last) {
        state.page = last;
        return load();
      }
    } catch (e) {
      if (mine === serial) state.error = errorText(e);
    } finally {
      if (mine === serial) {
        state.loading = false;
        state.loaded = true;
      }
    }
  }

  function reset() {
    state.page = 1;
    return load();
  }

  return { rows, state, load, reset };
}
