// What a PDF page's stored document is: its sheets, the pages inserted
// between them and the hash a change of it must name. Read by the PDF view
// and by the planner, which links tasks to sheets.
import { invokeCommand } from "./invoke";

export type PdfPageSize = { width: number; height: number };
export type PdfInsertedPage = { id: string; afterPageIndex: number; paperStyle: string; width: number; height: number; sortOrder: number };
export type PdfDocumentView = {
  assetId: string;
  pageCount: number;
  pageSizes: PdfPageSize[];
  insertedPages: PdfInsertedPage[];
  documentHash: string;
};

export function getPdfDocument(pageId: string): Promise<PdfDocumentView> {
  return invokeCommand<PdfDocumentView>("get_pdf_document", { pageId });
}
