"use client";

import dynamic from "next/dynamic";
import { OpeningPlaceholder } from "@/features/shell/opening-placeholder";

// Rendered only in the window: the prerendered page holds the placeholder.
const AppRoot = dynamic(() => import("@/features/shell/app-root").then((m) => m.AppRoot), {
  ssr: false,
  loading: () => <OpeningPlaceholder />,
});

export default function Page() {
  return <AppRoot />;
}
