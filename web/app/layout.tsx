import type { Metadata, Viewport } from "next";
import type { ReactNode } from "react";
import { preload } from "react-dom";
import "./globals.css";

export const metadata: Metadata = {
  title: "Quorvane",
  description: "Local-first hybrid note-taking for study and productivity",
};

export const viewport: Viewport = { width: "device-width", initialScale: 1 };

export default function RootLayout({ children }: { children: ReactNode }) {
  // The placeholder's face, asked for with the style sheet: the face is set to
  // block, so the placeholder's text, and the first frame with it, waits for it.
  preload("/fonts/Inter-Regular.ttf", { as: "font", type: "font/ttf", crossOrigin: "" });
  return (
    <html lang="en" suppressHydrationWarning>
      <head>
        {/* Both run before the first paint: they must stay synchronous. */}
        {/* eslint-disable-next-line @next/next/no-sync-scripts */}
        <script src="./sidebar-bootstrap.js" />
        {/* eslint-disable-next-line @next/next/no-sync-scripts */}
        <script src="./theme-bootstrap.js" />
      </head>
      <body className="min-h-screen antialiased">{children}</body>
    </html>
  );
}
