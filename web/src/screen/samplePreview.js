// The sample show of the appearance editor's preview: five judges, one player, a short ranking. Nothing
// goes to the server; the activity's settings only decide decimals and the rule.
import { call as callApi } from '../lib/api.js';
import { ruleTotal } from '../live/format.js';

export function fillSample(show, ranking, acid) {
  const judges = ['评委甲', '评委乙', '评委丙', '评委丁', '评委戊'];
  const scores = ['92', '95.5', '88', '90', '93'];
  show.grade_id = 'preview';
  show.player_id = 'preview';
  show.grades = [{ id: 'preview', name: '初赛' }];
  show.players = [{ id: 'preview', column_1: '张三', column_2: '青花瓷', img: '' }];
  show.judges = judges.map((info, i) => ({ id: `j${i}`, info }));
  show.logs = scores.map((score, i) => ({ judges_id: `j${i}`, score }));
  show.pause = '1';
  ranking.info = { column_1: '姓名', column_2: '曲目' };
  ranking.grade_id = 'preview';
  ranking.rows = [['张三', '92.67'], ['李四', '90.33'], ['王五', '88.5'], ['赵六', '85']].map(([name, total], i) => ({
    player_id: `r${i}`, column_1: name, column_2: '曲目', total, rank: i + 1,
  }));
  show.loaded = true;
  callApi('gradeSetting/detail', { acid })
    .then((reply) => {
      show.setting = reply.data || {};
      show.total = ruleTotal(scores, show.setting);
    })
    .catch(() => {});
}
