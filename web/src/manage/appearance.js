// The four appearance records: which page each styles, its backgrounds and its text elements. Every
// element has a size (px), a colour and a weight; the field names are element + "_size" / "_color" /
// "_weight".
export const skins = [
  {
    cate: '1', label: '大屏 · 打分页', backgrounds: ['bg_horizontal'], stamps: true,
    elements: [
      ['player_title', '选手字段名'], ['player_content', '选手信息'], ['score', '分数'], ['total', '最终得分'],
      ['group_title', '分组标题'], ['group_score', '分组得分'], ['judges_name', '评委名称'], ['judges_score', '评委分数'],
      ['maxmin_title', '最高/最低分标题'], ['maxmin_score', '最高/最低分'],
    ],
  },
  {
    cate: '2', label: '大屏 · 排名页', backgrounds: ['bg_horizontal'],
    elements: [['rank', '名次'], ['title', '标题'], ['player', '选手'], ['score', '成绩'], ['sort', '序号']],
  },
  {
    cate: '3', label: '评委端 · 打分页', backgrounds: ['bg_horizontal', 'bg_vertical'], button: true,
    elements: [
      ['player_title', '选手字段名'], ['player_content', '选手信息'], ['tips', '提示文字'], ['item', '评分项'],
      ['button_font', '按钮文字'], ['rank', '排名'],
    ],
  },
  {
    cate: '4', label: '评委端 · 排名页', backgrounds: ['bg_horizontal', 'bg_vertical'],
    elements: [['rank', '名次'], ['title', '标题'], ['player', '选手'], ['score', '成绩'], ['sort', '序号']],
  },
];

export const backgroundLabels = { bg_horizontal: '横屏背景图', bg_vertical: '竖屏背景图' };

// The field list an edit of the record sends, in the order the server reads it.
export function skinFields(skin) {
  const fields = [...skin.backgrounds];
  for (const [el] of skin.elements) {
    fields.push(`${el}_size`, `${el}_color`, `${el}_weight`);
    if (skin.button && el === 'button_font') fields.push('button_with', 'button_color');
  }
  if (skin.stamps) fields.push('create_time', 'update_time');
  return fields;
}

// A colour text for <input type="color">, which only takes "#rrggbb".
export function pickerColor(text) {
  const t = String(text || '').trim();
  if (/^#[0-9a-f]{6}$/i.test(t)) return t.toLowerCase();
  if (/^#[0-9a-f]{3}$/i.test(t)) return `#${[...t.slice(1)].map((c) => c + c).join('')}`.toLowerCase();
  return '#000000';
}

// Inline style of one element in the preview.
export function elementStyle(record, el) {
  const size = Number(record[`${el}_size`]);
  return {
    fontSize: Number.isFinite(size) && size > 0 ? `${Math.min(size, 160) * 0.5}px` : undefined,
    color: record[`${el}_color`] || undefined,
    fontWeight: record[`${el}_weight`] || undefined,
  };
}
