import type { ImageInfo } from "../types";
import ImageThumbnail from "./ImageThumbnail";

interface Props {
  images: ImageInfo[];
  onDeleteImage: (id: string) => void;
  onClearAll: () => void;
}

/**
 * Tile keys: the record's id, with a running number added for each further record of the same id
 * (two files of the same name and size, or the same file listed twice) so that every tile keeps
 * its own identity.
 */
function tileKeys(images: ImageInfo[]): string[] {
  const seen = new Map<string, number>();
  return images.map((img) => {
    const n = seen.get(img.id) ?? 0;
    seen.set(img.id, n + 1);
    return n === 0 ? img.id : `${img.id}#${n}`;
  });
}

export default function ImageList({ images, onDeleteImage, onClearAll }: Props) {
  const keys = tileKeys(images);
  return (
    <div className="image-list">
      <div className="image-list-header">
        <span className="image-list-title">画像一覧 ({images.length}件)</span>
        <button className="clear-all-button" disabled={images.length === 0} onClick={onClearAll}>
          全クリア
        </button>
      </div>
      <div className="image-list-content">
        {images.length === 0 ? (
          <div className="image-list-empty">画像を追加してください</div>
        ) : (
          <div className="image-list-items">
            {images.map((img, i) => (
              <ImageThumbnail key={keys[i]} image={img} onDelete={onDeleteImage} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
