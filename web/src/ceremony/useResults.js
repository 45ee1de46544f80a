// The public results of an activity as the server pushes them (GradeAudience/results): only what the big
// screens have shown. Used by the phones' results page and the video overlay; neither has a session.
import { reactive } from 'vue';
import { useLiveConnection } from '../live/useLiveConnection.js';

export function useResults(acid) {
  const { conn, on, onOpen } = useLiveConnection();
  const results = reactive({ loaded: false, error: '', data: null });
  on('GradeAudience/results', (msg) => {
    if (msg.code !== 0) {
      results.error = msg.msg || '成绩读取失败';
      return;
    }
    results.error = '';
    results.loaded = true;
    results.data = msg.data || null;
  });
  onOpen(() => conn.send('GradeAudience', 'results', acid ? { acid: String(acid) } : {}));
  return { conn, results, start: () => conn.start() };
}
