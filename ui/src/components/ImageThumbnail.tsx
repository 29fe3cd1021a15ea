import { useEffect, useState } from "react";
import { getThumbnail } from "../commands";
import type { ImageInfo } from "../types";

interface Props {
  image: ImageInfo;
  onDelete: (image: ImageInfo) => void;
}

/** One tile of the image list; fetches its own picture once when the record carries none. */
export default function ImageThumbnail({ image, onDelete }: Props) {
  const [source, setSource] = useState(image.thumbnailUrl || "");
  const [isLoading, setIsLoading] = useState(!image.thumbnailUrl);

  useEffect(() => {
    if (image.thumbnailUrl) return;
    let live = true;
    getThumbnail(image.path)
      .then((url) => {
        if (!live) return;
        setSource(typeof url === "string" ? url : "");
        setIsLoading(false);
      })
      .catch((e) => {
        console.error("サムネイル取得失敗:", e);
        if (live) setIsLoading(false);
      });
    return () => {
      live = false;
    };
    // The picture is fetched once, when the tile is mounted.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div className="image-thumbnail" title={`${image.name}\nクリックで削除`} onClick={() => onDelete(image)}>
      {isLoading ? (
        <div className="image-thumbnail-loading">...</div>
      ) : (
        <img src={source || undefined} alt={image.name} />
      )}
    </div>
  );
}
