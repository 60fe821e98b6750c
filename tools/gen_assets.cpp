// Build-time tool: turns the interface's static export into the embedded
// asset table. Every file becomes one Brotli block (equal files share one),
// and the script hashes of the security policy are computed from the bytes
// that will be served: one for every .js/.mjs file, and per HTML page one for
// each of its inline scripts.
//
// Usage: qv-gen-assets <export folder> <out.cpp> <out.bin>
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string sha256_source(std::string_view text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), text.size());
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Inline scripts of an HTML page: the text of every <script> element that
// has no src attribute. The export's markup is machine-written, so a simple
// scan of tags is enough.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = html.substr(pos, tag_end - pos);
    std::size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    bool has_src = tag.find(" src=") != std::string::npos;
    std::string body = html.substr(tag_end + 1, close - tag_end - 1);
    if (!has_src && !body.empty()) scripts.push_back(body);
    pos = close + 9;
  }
  return scripts;
}

std::string mime_for(std::string_view key) {
  static const std::pair<const char*, const char*> table[] = {
      {".html", "text/html"},       {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".txt", "text/plain"},
      {".ttf", "font/ttf"},         {".woff2", "font/woff2"},     {".pfb", "application/octet-stream"},
      {".svg", "image/svg+xml"},    {".png", "image/png"},        {".ico", "image/x-icon"},
      {".wasm", "application/wasm"}, {".map", "application/json"},
  };
  for (auto& [ext, mime] : table)
    if (ends_with(key, ext)) return mime;
  return "application/octet-stream";
}

std::string c_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qv-gen-assets <export folder> <out.cpp> <out.bin>\n";
    return 2;
  }
  fs::path root = argv[1];
  if (!fs::is_regular_file(root / "index.html")) {
    std::cerr << root << ": no index.html; the interface export is missing\n";
    return 1;
  }

  std::map<std::string, fs::path> files;  // key -> path, byte order of keys
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string rel = fs::relative(entry.path(), root).generic_string();
    files["/" + rel] = entry.path();
  }

  struct Block {
    std::size_t offset, compressed, size;
  };
  std::vector<Block> blocks;
  std::map<std::string, std::size_t> block_of_content;
  std::string blob;
  struct Entry {
    std::string key;
    std::size_t block;
    std::string mime;
    std::size_t first_hash = 0, hash_count = 0;
  };
  std::vector<Entry> entries;
  std::vector<std::string> global_hashes;
  std::vector<std::string> page_hashes;

  for (auto& [key, path] : files) {
    std::string bytes = read_file(path);
    std::size_t block;
    auto found = block_of_content.find(bytes);
    if (found != block_of_content.end()) {
      block = found->second;
    } else {
      std::size_t bound = BrotliEncoderMaxCompressedSize(bytes.size());
      std::string out(bound ? bound : 16, '\0');
      std::size_t out_size = out.size();
      if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                 reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                                 reinterpret_cast<uint8_t*>(out.data()))) {
        std::cerr << key << ": compression failed\n";
        return 1;
      }
      while (blob.size() % 16) blob.push_back('\0');
      blocks.push_back({blob.size(), out_size, bytes.size()});
      blob.append(out.data(), out_size);
      block = blocks.size() - 1;
      block_of_content.emplace(bytes, block);
    }
    Entry e{key, block, mime_for(key)};
    if (ends_with(key, ".js") || ends_with(key, ".mjs")) global_hashes.push_back(sha256_source(bytes));
    if (ends_with(key, ".html")) {
      e.first_hash = page_hashes.size();
      for (auto& script : inline_scripts(bytes)) page_hashes.push_back(sha256_source(script));
      e.hash_count = page_hashes.size() - e.first_hash;
    }
    entries.push_back(std::move(e));
  }

  {
    std::ofstream bin(argv[3], std::ios::binary | std::ios::trunc);
    bin.write(blob.data(), std::streamsize(blob.size()));
    if (!bin) {
      std::cerr << argv[3] << ": cannot write\n";
      return 1;
    }
  }

  std::ostringstream cpp;
  cpp << "// Generated by qv-gen-assets from the interface export; do not edit.\n"
      << "#include \"platform/shell/asset_table_data.h\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.global qv_asset_blob\\nqv_asset_blob:\\n.incbin "
      << "\\\"" << fs::absolute(argv[3]).string() << "\\\"\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char qv_asset_blob[];\n\n"
      << "namespace quorvane_lib::platform::shell::generated {\n\n"
      << "const unsigned char* const kAssetBlob = qv_asset_blob;\n"
      << "const std::size_t kAssetBlobSize = " << blob.size() << ";\n\n"
      << "const AssetBlockData kAssetBlocks[] = {\n";
  for (auto& b : blocks) cpp << "    {" << b.offset << ", " << b.compressed << ", " << b.size << "},\n";
  cpp << "};\nconst std::size_t kAssetBlockCount = " << blocks.size() << ";\n\n"
      << "const AssetEntryData kAssetEntries[] = {\n";
  for (auto& e : entries)
    cpp << "    {" << c_string(e.key) << ", " << e.block << ", " << c_string(e.mime) << ", " << e.first_hash << ", "
        << e.hash_count << "},\n";
  cpp << "};\nconst std::size_t kAssetEntryCount = " << entries.size() << ";\n\n"
      << "const char* const kGlobalScriptHashes[] = {\n";
  for (auto& h : global_hashes) cpp << "    " << c_string(h) << ",\n";
  if (global_hashes.empty()) cpp << "    nullptr,\n";
  cpp << "};\nconst std::size_t kGlobalScriptHashCount = " << global_hashes.size() << ";\n\n"
      << "const char* const kPageScriptHashes[] = {\n";
  for (auto& h : page_hashes) cpp << "    " << c_string(h) << ",\n";
  if (page_hashes.empty()) cpp << "    nullptr,\n";
  cpp << "};\n\n}  // namespace quorvane_lib::platform::shell::generated\n";

  std::string text = cpp.str();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
