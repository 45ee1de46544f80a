// Layout and legibility read from the rendered page: element boxes, font sizes and the contrast of text
// against what is really behind it (layered translucent backgrounds, gradient stops, the page colour).
import assert from 'node:assert/strict';

export const viewports = {
  small: { width: 1024, height: 768 },
  large: { width: 1920, height: 1080 },
  phone: { width: 360, height: 740 },
};

// The boxes of the first visible element of each selector (missing ones are left out).
export async function boxes(page, selectors) {
  const found = {};
  for (const selector of selectors) {
    const box = await page.locator(selector).first().boundingBox().catch(() => null);
    if (box && box.width > 0 && box.height > 0) found[selector] = box;
  }
  return found;
}

const inside = (b, v) => b.x >= -0.5 && b.y >= -0.5 && b.x + b.width <= v.width + 0.5 && b.y + b.height <= v.height + 0.5;
const intersect = (a, b) =>
  a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 && a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5;

// Every named element is on the page, inside the viewport, and no two of them overlap.
export async function assertLaidOut(page, selectors, what) {
  const viewport = page.viewportSize();
  const found = await boxes(page, selectors);
  for (const selector of selectors) {
    const box = found[selector];
    assert.ok(box, `${what}: ${selector} is shown`);
    assert.ok(inside(box, viewport), `${what}: ${selector} ${JSON.stringify(box)} inside ${viewport.width}x${viewport.height}`);
  }
  for (let i = 0; i < selectors.length; ++i) {
    for (let j = i + 1; j < selectors.length; ++j) {
      const [a, b] = [found[selectors[i]], found[selectors[j]]];
      assert.ok(!intersect(a, b), `${what}: ${selectors[i]} ${JSON.stringify(a)} and ${selectors[j]} ${JSON.stringify(b)} overlap`);
    }
  }
}

// Font size (px) and contrast ratio of the text of every element matching the selector.
export async function legibility(page, selector) {
  return page.locator(selector).evaluateAll((elements) => {
    const parse = (text) => {
      const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(text || '');
      return m ? { r: +m[1], g: +m[2], b: +m[3], a: m[4] === undefined ? 1 : +m[4] } : null;
    };
    const over = (top, below) => ({
      r: top.r * top.a + below.r * (1 - top.a),
      g: top.g * top.a + below.g * (1 - top.a),
      b: top.b * top.a + below.b * (1 - top.a),
      a: 1,
    });
    const luminance = ({ r, g, b }) => {
      const f = (c) => {
        const x = c / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const ratio = (a, b) => {
      const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
      return (x + 0.05) / (y + 0.05);
    };
    return elements
      .filter((el) => el.getClientRects().length && el.innerText.trim())
      .map((el) => {
        const style = getComputedStyle(el);
        // The backgrounds behind the text, innermost first, down to the first opaque one (or white).
        const layers = [];
        let bases = null;
        for (let node = el; node && node.nodeType === 1; node = node.parentElement) {
          const s = getComputedStyle(node);
          const stops = (s.backgroundImage.match(/rgba?\([^)]*\)/g) || []).map(parse).filter(Boolean);
          const colour = parse(s.backgroundColor);
          if (stops.length && stops.every((c) => c.a === 1)) {
            bases = stops;
            break;
          }
          if (colour && colour.a === 1) {
            bases = [colour];
            break;
          }
          if (colour && colour.a > 0) layers.push(colour);
        }
        bases = bases || [{ r: 255, g: 255, b: 255, a: 1 }];
        const text = parse(style.color);
        let worst = Infinity;
        for (const base of bases) {
          let behind = base;
          for (const layer of layers.slice().reverse()) behind = over(layer, behind);
          worst = Math.min(worst, ratio(text.a < 1 ? over(text, behind) : text, behind));
        }
        return {
          text: el.innerText.trim().slice(0, 30),
          size: parseFloat(style.fontSize),
          contrast: Math.round(worst * 100) / 100,
          color: style.color,
        };
      });
  });
}

// Every text of the selector is at least minSize px and at least 4.5:1 against its background.
export async function assertLegible(page, selector, what, { minSize = 16, minContrast = 4.5 } = {}) {
  const list = await legibility(page, selector);
  assert.ok(list.length, `${what}: ${selector} has text`);
  for (const t of list) {
    assert.ok(t.size >= minSize - 0.01, `${what}: "${t.text}" at ${t.size}px (at least ${minSize})`);
    assert.ok(t.contrast >= minContrast, `${what}: "${t.text}" ${t.color} contrast ${t.contrast}:1 (at least ${minContrast})`);
  }
  return list;
}
