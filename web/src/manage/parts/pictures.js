// Pictures are stored paths such as "upload/ab12.jpg", served from the server root.
import { upload } from '../../lib/api.js';

export function pictureUrl(path) {
  if (!path) return '';
  return /^https?:\/\//.test(path) ? path : `/${String(path).replace(/^\/+/, '')}`;
}

export const pictureTypes = 'image/png,image/jpeg,image/gif,image/webp,image/svg+xml,image/bmp';

// Stores one picture in the library; resolves to its record {name, path, type}.
export async function uploadPicture(file) {
  const reply = await upload('upload/img', file, {}, 'img');
  return reply.data;
}
