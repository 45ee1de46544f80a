// The audience phone's side of the live channel: its signed device id (kept in local storage and as a
// cookie, so a reload or a new connection is still the same device), the stage it follows, and its vote.
import { reactive } from 'vue';
import { readText, writeText } from '../live/storage.js';

const TOKEN_KEY = 'grade.vote.device';
const VOTES_KEY = 'grade.vote.mine';

function keepCookie(token) {
  try {
    document.cookie = `grade_device=${token}; path=/; max-age=31536000; SameSite=Lax`;
  } catch {
    // no cookies: the token in each vote still names the device
  }
}

export function useVote(conn, on) {
  const state = reactive({ stage: null, token: readText(TOKEN_KEY), sending: false, error: '', confirmed: '', mine: {} });
  try {
    state.mine = JSON.parse(readText(VOTES_KEY) || '{}') || {};
  } catch {
    state.mine = {};
  }

  async function join() {
    const device = await conn.request('GradeAudience', 'device', { token: state.token });
    if (device.code === 0 && device.data) {
      state.token = device.data.token;
      writeText(TOKEN_KEY, state.token);
      keepCookie(state.token);
    } else if (device.code !== 0) {
      // Too many new devices from this network: say so rather than fail at the vote.
      state.error = device.msg;
    }
    const stage = await conn.request('GradeAudience', 'stage', { token: state.token });
    if (stage.code === 0) setStage(stage.data);
  }

  function setStage(data) {
    const moved = !state.stage || !data || String(state.stage.player_id) !== String(data.player_id);
    state.stage = data;
    if (moved) state.confirmed = '';
    if (data && data.my_score !== '' && data.my_score !== undefined) state.mine[String(data.player_id)] = data.my_score;
  }
  on('GradeAudience/stage', (msg) => msg.code === 0 && setStage(msg.data));

  async function vote(score) {
    if (!state.stage || state.sending) return;
    state.sending = true;
    state.error = '';
    try {
      const reply = await conn.request('GradeAudience', 'vote', {
        token: state.token,
        acid: state.stage.acid,
        grade_id: state.stage.grade_id,
        player_id: state.stage.player_id,
        score,
      });
      if (reply.code === 0) {
        state.mine[String(state.stage.player_id)] = score;
        writeText(VOTES_KEY, JSON.stringify(state.mine));
        state.confirmed = `已投 ${score} 分，谢谢！再次投票会替换这一票。`;
      } else {
        state.error = reply.msg;
        // The stage moved on: show the player who is on now.
        if (reply.code === -7) conn.request('GradeAudience', 'stage', { token: state.token }).then((s) => s.code === 0 && setStage(s.data));
      }
    } catch (e) {
      state.error = e.message;
    } finally {
      state.sending = false;
    }
  }
  return { state, join, vote };
}
