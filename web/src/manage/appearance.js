// The four appearance records: which page each styles, its backgrounds and its text elements. Every
// element has a size (px), a colour and a weight; the field names are element + "_size" / "_color" /
// "_weight". unused: elements the record has but no page draws; they are not offered for editing and go
// back to the server as they are.
export const skins = [
  {
    cate: '1', label: '大屏 · 打分页', backgrounds: ['bg_horizontal'], stamps: true,
    elements: [
      ['player_title', '选手字段名', '选手信息前的字段名称，如“曲目”'],
      ['player_content', '选手信息', '选手姓名（大字，至少为屏幕高度的 7%）和其他字段的内容'],
      ['score', '分数', '“计分规则 · 已评几人”一行的颜色'],
      ['total', '最终得分', '选手的最终得分数字；最大不超过屏幕高度的 15%'],
      ['judges_name', '评委名称', '下方评委卡片上的评委名称'],
      ['judges_score', '评委分数', '评委卡片上的分数；被去掉的最高、最低分加删除线'],
      ['maxmin_title', '最高/最低分标题', '“最终得分”这几个字'],
    ],
    unused: ['group_title', 'group_score', 'maxmin_score'],
  },
  {
    cate: '2', label: '大屏 · 排名页', backgrounds: ['bg_horizontal'],
    elements: [
      ['rank', '名次', '前三名的名次数字'], ['title', '标题', '排名表的表头文字'], ['player', '选手', '选手信息各列'],
      ['score', '成绩', '最终得分一列'], ['sort', '序号', '第四名起的名次数字'],
    ],
  },
  {
    cate: '3', label: '评委端 · 打分页', backgrounds: ['bg_horizontal', 'bg_vertical'], button: true,
    elements: [
      ['player_title', '选手字段名', '选手卡片上的字段名称'], ['player_content', '选手信息', '选手卡片上的内容'],
      ['tips', '提示文字', '计分规则说明'], ['item', '评分项', '评分项名称'],
      ['button_font', '按钮文字', '提交按钮的文字；按钮宽度和颜色在下一行'],
    ],
    unused: ['rank'],
    note: '手机上文字至少 16 像素：更小的字号按 16 像素显示。',
  },
  {
    cate: '4', label: '评委端 · 排名页', backgrounds: ['bg_horizontal', 'bg_vertical'],
    elements: [
      ['rank', '名次', '前三名的名次'], ['title', '标题', '排名表的表头'], ['player', '选手', '选手信息各列'],
      ['score', '成绩', '最终得分一列'], ['sort', '序号', '名次数字'],
    ],
    note: '排名表为白底：为保证手机上看得清，文字颜色固定为深色，这里只有字号和粗细起作用（至少 16 像素）。',
  },
];

export const backgroundLabels = { bg_horizontal: '横屏背景图', bg_vertical: '竖屏背景图' };

// The field list an edit of the record sends, in the order the server reads it.
export function skinFields(skin) {
  const fields = [...skin.backgrounds];
  for (const el of [...skin.elements.map(([name]) => name), ...(skin.unused || [])]) {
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
