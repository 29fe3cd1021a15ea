// Builds the screenshot page (preview/) on a fake back end; not used by the product build.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";

export default defineConfig({
  root: resolve(__dirname, "preview"),
  base: "./",
  plugins: [react()],
  build: { outDir: resolve(__dirname, "preview-dist"), emptyOutDir: true },
});
