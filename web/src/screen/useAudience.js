// The audience's figure for the player on stage as the server pushes it (GradePc/audience, at most four
// times a second), and the address of the vote page that the QR code carries.
import { reactive } from 'vue';
import { reachableOrigin } from '../lib/pageData.js';
import { sameId } from '../live/format.js';

export const voteLink = () => `${reachableOrigin()}/html#/vote`;

export function useAudience(conn, on, { acid }) {
  const figure = reactive({ vote: false, qr: true, count: 0, average: '0', audience_total: '0', player_id: '' });
  // Asks for the figure now; the server pushes it to this screen's room from then on.
  const follow = () => acid.value && conn.send('GradePc', 'audience', { acid: acid.value });
  on('GradePc/audience', (msg) => {
    if (msg.code !== 0 || !msg.data || !sameId(msg.data.acid, acid.value)) return;
    Object.assign(figure, msg.data);
  });
  return { figure, follow };
}
