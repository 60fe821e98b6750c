"use client";

// An image block: the picture (a vault file through a blob URL, or an address),
// its Replace and Background controls, or the form that asks for one.
import { type ClipboardEvent, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import { IMAGE_ACCEPT, type ImageSource, imageSourcesFromTransfer, vaultImageUrl } from "./client";

export const IMAGE_SWATCHES = [
  ["white", "#ffffff"],
  ["paper", "#f7f6f3"],
  ["lightGrey", "#e3e2e0"],
  ["darkGrey", "#373737"],
  ["page", "#191919"],
  ["black", "#000000"],
] as const;

export type ImageBlockViewProps = {
  pageId: string;
  url: string;
  alt: string;
  background: string | null;
  editable: boolean;
  onUrl: (url: string) => void;
  onBackground: (colour: string | null) => void;
  onImages: (sources: ImageSource[]) => void;
};

/** Whether a url is used as it stands (it has a scheme, or starts with "//"). */
export function isDirectImageUrl(url: string): boolean {
  return /^[a-z][a-z0-9+.-]*:/i.test(url) || url.startsWith("//");
}

/** The vault path a relative url names. */
export function vaultPathOf(url: string): string {
  let path = url;
  try {
    path = decodeURIComponent(url);
  } catch {
    path = url;
  }
  return path.replace(/^\.\//, "");
}

/** Whether a drawn picture has a transparent pixel (null when the canvas cannot tell). */
export function hasTransparency(img: HTMLImageElement): boolean | null {
  try {
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 64;
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.drawImage(img, 0, 0, 64, 64);
    const data = context.getImageData(0, 0, 64, 64).data;
    for (let i = 3; i < data.length; i += 4) if (data[i] < 250) return true;
    return false;
  } catch {
    return null;
  }
}

type Source = { state: "loading" } | { state: "ready"; src: string } | { state: "missing" };

function usePictureSource(pageId: string, url: string): Source {
  const direct = isDirectImageUrl(url);
  const [source, setSource] = useState<Source>(() => (direct ? { state: "ready", src: url } : { state: "loading" }));
  useEffect(() => {
    if (direct) {
      setSource({ state: "ready", src: url });
      return;
    }
    let alive = true;
    setSource({ state: "loading" });
    vaultImageUrl(pageId, vaultPathOf(url)).then(
      (src) => alive && setSource({ state: "ready", src }),
      () => alive && setSource({ state: "missing" }),
    );
    return () => {
      alive = false;
    };
  }, [pageId, url, direct]);
  return source;
}

export function ImageBlockView(props: ImageBlockViewProps) {
  if (!props.url) return <ImageForm {...props} />;
  return <Picture {...props} />;
}

function Picture({ pageId, url, alt, background, editable, onUrl, onBackground }: ImageBlockViewProps) {
  const { t } = useTranslation("editor");
  const source = usePictureSource(pageId, url);
  const [broken, setBroken] = useState(false);
  const [transparent, setTransparent] = useState(false);
  const [menu, setMenu] = useState(false);
  useEffect(() => setBroken(false), [url]);

  if (source.state === "loading") return <div data-image-loading="" className="h-40 animate-pulse rounded-md bg-muted" />;
  if (source.state === "missing" || broken) {
    return (
      <div data-image-error={source.state === "missing" ? "missing" : "broken"} className="rounded-md border border-dashed border-destructive p-4 text-sm text-destructive">
        {source.state === "missing" ? t("image.notFound", { url }) : t("image.couldNotLoad", { url })}
        {editable && (
          <Button size="xs" variant="ghost" data-export-ignore="" className="ml-2" onClick={() => onUrl("")}>
            {t("image.replace")}
          </Button>
        )}
      </div>
    );
  }
  return (
    <div data-image-block="" className="group relative w-fit max-w-full">
      <img
        src={source.src}
        alt={alt || t("image.alt")}
        data-transparent={transparent ? "" : undefined}
        className="block max-h-[520px] max-w-full rounded-md"
        style={background ? { background } : undefined}
        onError={() => setBroken(true)}
        onLoad={(e) => setTransparent(hasTransparency(e.currentTarget) === true)}
      />
      {editable && (
        <div data-export-ignore="" className="absolute top-2 right-2 flex gap-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
          <Button size="xs" variant="secondary" data-image-replace="" onClick={() => onUrl("")}>
            {t("image.replace")}
          </Button>
          {(background || transparent) && (
            <Button size="xs" variant="secondary" data-image-background="" aria-expanded={menu} onClick={() => setMenu((m) => !m)}>
              {t("image.background")}
            </Button>
          )}
        </div>
      )}
      {editable && menu && (
        <div data-export-ignore="" data-background-menu="" className="absolute top-10 right-2 z-10 flex w-56 flex-col gap-2 rounded-md border bg-popover p-2 text-xs shadow">
          <span className="font-semibold text-muted-foreground">{t("image.backgroundTitle")}</span>
          <Button size="xs" variant="ghost" data-swatch="none" onClick={() => (setMenu(false), onBackground(null))}>
            {t("image.transparent")}
          </Button>
          <div className="flex gap-1">
            {IMAGE_SWATCHES.map(([id, colour]) => (
              <button
                key={id}
                type="button"
                title={t(`image.swatches.${id}`)}
                data-swatch={id}
                className={cn("size-6 rounded border", background === colour && "ring-2 ring-ring")}
                style={{ background: colour }}
                onClick={() => (setMenu(false), onBackground(colour))}
              />
            ))}
          </div>
          <label className="flex items-center gap-2">
            {t("image.customColour")}
            <input type="color" defaultValue="#ffffff" onChange={(e) => onBackground(e.target.value)} />
          </label>
        </div>
      )}
    </div>
  );
}

function ImageForm({ editable, onUrl, onImages }: ImageBlockViewProps) {
  const { t } = useTranslation("editor");
  const picker = useRef<HTMLInputElement>(null);
  const [text, setText] = useState("");
  const commit = () => {
    const url = text.trim();
    if (url) onUrl(url);
  };
  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    const sources = imageSourcesFromTransfer(e.clipboardData);
    if (sources.length > 0 && typeof sources[0] !== "string") {
      e.preventDefault();
      onImages(sources);
    }
  };
  return (
    <div data-export-ignore="" data-image-form="" className="flex flex-col gap-2 rounded-md border border-dashed p-4 text-sm">
      <div className="flex items-center gap-2">
        <Button size="sm" variant="outline" disabled={!editable} data-image-upload="" onClick={() => picker.current?.click()}>
          {t("image.upload")}
        </Button>
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          accept={IMAGE_ACCEPT}
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = "";
            if (files.length > 0) onImages(files);
          }}
        />
        <input
          type="text"
          data-image-url=""
          disabled={!editable}
          placeholder={t("image.linkPlaceholder")}
          className="h-8 min-w-0 flex-1 rounded-md border bg-transparent px-2"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              commit();
            }
          }}
          onBlur={commit}
          onPaste={onPaste}
        />
      </div>
      <p className="text-xs text-muted-foreground">{t("image.hint")}</p>
    </div>
  );
}
