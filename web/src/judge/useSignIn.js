// Signing in to the live show as one judge: which activity the big screen has open, whether this judge
// belongs to it, then the stage. While the show is not there yet the page says why and tries again.
import { computed, onBeforeUnmount, ref, watch } from 'vue';
import { useRoute, useRouter } from 'vue-router';
import { applyStyleSheet } from '../live/appearance.js';
import { sameId } from '../live/format.js';
import { readText, writeText } from '../live/storage.js';
import { LINK_INVALID, keyFor, withKey } from './judgeKey.js';

const STORE_KEY = 'grade.judge';
const RETRY_MS = 3000;

// hooks: stage(data) takes the ini answer, ready() follows each successful read, judgeChanged() follows
// a change of judge on this phone.
export function useSignIn(conn, hooks) {
  const route = useRoute();
  const router = useRouter();
  // connecting; waiting: nothing live yet or the big screen is gone; choose: pick a judge; ready: signed in;
  // invalid: the link cannot sign in (no key, or one renewed since)
  const phase = ref('connecting');
  const waitText = ref('');
  const activeName = ref('');
  const judges = ref([]);
  const judgeId = ref(String(route.query.judges_id || readText(STORE_KEY) || ''));
  const judgeKey = ref(keyFor(judgeId.value, route.query.judges_id ? route.query.key : ''));
  const invalidText = ref('');
  const otherActivity = ref(false);
  const acid = ref('');
  const judge = computed(() => judges.value.find((j) => sameId(j.id, judgeId.value)) || null);

  let signing = null;
  let again = false;
  let retryTimer = 0;
  onBeforeUnmount(() => clearTimeout(retryTimer));

  function retrySoon(text) {
    phase.value = 'waiting';
    waitText.value = text;
    clearTimeout(retryTimer);
    retryTimer = setTimeout(signIn, RETRY_MS);
  }

  // getActive, getJudges, ini: which activity is live, whose judge this is, and the stage.
  async function signIn() {
    clearTimeout(retryTimer);
    if (signing) {
      again = true;
      return signing;
    }
    signing = (async () => {
      try {
        await signInOnce();
      } catch (e) {
        if (conn.isOpen) retrySoon(e.message);
      }
    })();
    await signing;
    signing = null;
    if (again) {
      again = false;
      return signIn();
    }
  }

  async function signInOnce() {
    if (!conn.isOpen) return;
    const active = await conn.request('GradeH5', 'getActive');
    if (active.code !== 0 || !active.data) return retrySoon('大屏还没有打开活动，请稍候…');
    activeName.value = active.data.active_name || '';
    applyStyleSheet('h5', active.data.h5 || '');

    const list = await conn.request('GradeH5', 'getJudges');
    if (list.code !== 0) return retrySoon('大屏还没有打开活动，请稍候…');
    judges.value = Array.isArray(list.data) ? list.data : [];
    if (!judgeId.value) {
      phase.value = 'choose';
      return;
    }
    if (!judge.value) {
      // The big screen shows another activity (or the judge was removed): keep waiting for this judge's
      // activity, and let the phone pick a judge of the live one instead.
      otherActivity.value = true;
      return retrySoon(`大屏当前打开的是「${activeName.value}」，不是本评委的活动。本评委的活动打开后，页面会自动进入。`);
    }
    otherActivity.value = false;
    acid.value = String(judge.value.acid);
    await refreshStage();
  }

  async function refreshStage() {
    const ini = await conn.request('GradeH5', 'ini', withKey({ acid: acid.value, judges_id: judgeId.value }, judgeKey.value));
    if (ini.code === LINK_INVALID) return linkInvalid(ini.msg);
    if (ini.code === -5 || ini.code === -6) return retrySoon('大屏还没有打开本活动，请稍候…');
    if (ini.code !== 0 || !ini.data) return retrySoon(ini.msg || '读取失败，正在重试…');
    hooks.stage(ini.data);
    phase.value = 'ready';
    hooks.ready();
  }

  // The link cannot sign in (no key, or one the organiser has since renewed): say so and stop retrying.
  function linkInvalid(text) {
    clearTimeout(retryTimer);
    invalidText.value = text;
    phase.value = 'invalid';
  }

  // A new judge link opened in this tab (a renewed key, say) changes only the address's hash: the page
  // stays, takes the link's judge and key, and signs in again; the typed fields stay as they are.
  watch(
    () => [route.query.judges_id, route.query.key],
    ([id, key]) => {
      if (!id) return;
      const changed = String(id) !== judgeId.value;
      // Already this page's judge and key (the page itself wrote the address).
      if (!changed && (!key || String(key) === judgeKey.value)) return;
      judgeId.value = String(id);
      judgeKey.value = keyFor(judgeId.value, key ? String(key) : '');
      writeText(STORE_KEY, judgeId.value);
      if (changed) hooks.judgeChanged();
      invalidText.value = '';
      if (phase.value === 'invalid') phase.value = 'connecting';
      signIn();
    },
  );

  function chooseJudge(id) {
    judgeId.value = String(id);
    judgeKey.value = keyFor(judgeId.value, '');
    writeText(STORE_KEY, judgeId.value);
    router.replace({ path: '/judge', query: { judges_id: judgeId.value } });
    hooks.judgeChanged();
    signIn();
  }

  function leave() {
    clearTimeout(retryTimer);
    otherActivity.value = false;
    judgeId.value = '';
    writeText(STORE_KEY, '');
    hooks.judgeChanged();
    router.replace({ path: '/judge' });
    phase.value = 'choose';
    signIn();
  }

  return {
    phase, waitText, invalidText, activeName, judges, judgeId, judgeKey, judge, otherActivity, acid,
    signIn, refreshStage, chooseJudge, leave, linkInvalid,
  };
}
