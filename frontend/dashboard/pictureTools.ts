// The browser's file reading, decoding and canvas drawing, as the bug-report page uses them.
import type { DecodedPicture, PictureTools } from './bugReport';

export const browserPictureTools: PictureTools = {
  readDataUrl: (file) =>
    new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('no data URL')));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    }),
  readHead: async (file, bytes) => new Uint8Array(await file.slice(0, bytes).arrayBuffer()),
  decode: async (file): Promise<DecodedPicture> => {
    const bitmap = await createImageBitmap(file);
    return { width: bitmap.width, height: bitmap.height, source: bitmap, close: () => bitmap.close() };
  },
  toJpeg: (picture, width, height, quality) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.drawImage(picture.source as CanvasImageSource, 0, 0, width, height);
    return canvas.toDataURL('image/jpeg', quality);
  }
};
