import { useRef } from "react";
import type { ImageInfo } from "../types";
import ImageThumbnail from "./ImageThumbnail";

interface Props {
  images: ImageInfo[];
  /** Removes the one listed record that was clicked. */
  onDeleteImage: (image: ImageInfo) => void;
  onClearAll: () => void;
}

/**
 * Every listed record is its own tile, also when two files share a name and size (and so an id):
 * a tile is keyed by its record, not by the id, so removing one keeps each other tile, with the
 * picture it fetched, on its own file.
 */
function useTileKeys() {
  const keys = useRef(new WeakMap<ImageInfo, number>());
  const next = useRef(0);
  return (image: ImageInfo) => {
    let key = keys.current.get(image);
    if (key === undefined) keys.current.set(image, (key = next.current++));
    return key;
  };
}

export default function ImageList({ images, onDeleteImage, onClearAll }: Props) {
  const keyOf = useTileKeys();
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
            {images.map((img) => (
              <ImageThumbnail key={keyOf(img)} image={img} onDelete={onDeleteImage} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
