// The parse entry points: the bytes of an HTML file to UTF-8 text (byte-order
// mark, charset label, or the bytes themselves), and text to a document.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>

#include "Drimble/DrimDOM_parser.h"
#include "base/Unicode.h"
#include "base/pasStrings.h"

namespace drimdom {

bool IsValidUtf8(std::string_view S) {
  return pas::hasUtf8Structure(S);
}

std::string FromWin1252(std::string_view S) {
  std::string out;
  out.reserve(S.size() + S.size() / 4);
  for (char ch : S) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
      continue;
    }
    uint32_t cp = c;
    if (c <= 0x9F && WIN1252[c - 0x80] != 0) cp = WIN1252[c - 0x80];
    DrimAppendUtf8(out, cp);
  }
  return out;
}

std::string FromUtf16(std::string_view S, bool BigEndian) {
  std::string out;
  const size_t units = S.size() / 2;
  auto unit = [&](size_t i) -> uint32_t {
    const unsigned char a = static_cast<unsigned char>(S[2 * i]);
    const unsigned char b = static_cast<unsigned char>(S[2 * i + 1]);
    return BigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        DrimAppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // An unpaired surrogate is written as U+FFFD so the result stays valid UTF-8.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    DrimAppendUtf8(out, u);
  }
  return out;
}

std::string MetaCharset(std::string_view S) {
  std::string head(S.substr(0, 1024));
  for (char& c : head) c = pas::lowCase(c);
  auto isGap = [](char c) { return c == 9 || c == 10 || c == 13 || c == 32; };
  auto isLabel = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == ':';
  };
  size_t from = 0;
  for (;;) {
    size_t at = head.find("charset", from);
    if (at == std::string::npos) return {};
    from = at + 7;
    size_t p = from;
    while (p < head.size() && isGap(head[p])) ++p;
    if (p >= head.size() || head[p] != '=') continue;
    ++p;
    while (p < head.size() && (isGap(head[p]) || head[p] == '"' || head[p] == '\'')) ++p;
    size_t start = p;
    while (p < head.size() && isLabel(head[p])) ++p;
    if (p > start) return head.substr(start, p - start);
  }
}

std::string ConverterName(std::string_view Label) {
  std::string name;
  for (char c : Label)
    if (c != '-') name += c;
  if (name.compare(0, 7, "windows") == 0) name = "cp" + name.substr(7);
  // Pages labelled Shift_JIS are written in the Windows code page, as
  // browsers read them.
  if (name == "shiftjis" || name == "shift_jis") return "cp932";
  if (name == "gb2312" || name == "gbk") return "cp936";
  if (name == "big5") return "cp950";
  if (name == "euckr") return "cp949";
  return name;
}

std::string ConvertEncoding(std::string_view Text, const std::string& FromName) {
  std::string out;
  return uni::ToUtf8(Text, FromName, out) ? out : std::string(Text);  // unknown: unchanged
}

namespace {

std::string decodeBytes(std::string_view Bytes) {
  if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(Bytes.substr(3));
  if (Bytes.substr(0, 2) == "\xFF\xFE") return FromUtf16(Bytes.substr(2), false);
  if (Bytes.substr(0, 2) == "\xFE\xFF") return FromUtf16(Bytes.substr(2), true);
  const std::string label = MetaCharset(Bytes);
  // A UTF-16 label on bytes without a UTF-16 byte-order mark cannot be true
  // (the label itself was read as ASCII); browsers read such pages as UTF-8.
  const bool utf16Label = label == "utf-16" || label == "utf-16le" || label == "utf-16be" ||
                          label == "utf16" || label == "utf16le" || label == "utf16be";
  if (label.empty() || label == "utf-8" || label == "utf8" || utf16Label)
    return IsValidUtf8(Bytes) ? std::string(Bytes) : FromWin1252(Bytes);
  if (label == "windows-1252" || label == "iso-8859-1" || label == "latin1" ||
      label == "us-ascii" || label == "ascii" || label == "cp1252")
    return FromWin1252(Bytes);
  std::string text = ConvertEncoding(Bytes, ConverterName(label));
  if (text == Bytes && !IsValidUtf8(Bytes)) return FromWin1252(Bytes);
  return text;
}

}  // namespace
}  // namespace drimdom

using namespace drimdom;

std::unique_ptr<TDrimDocument> DrimParseHTML(std::string_view Source) {
  std::unique_ptr<TParser> parser;
  try {
    parser = std::make_unique<TParser>(Source);
  } catch (const std::exception&) {
    return std::make_unique<TDrimDocument>();  // not even the parser could be made
  }
  try {
    parser->Run();
  } catch (const std::exception&) {
    // The tree built so far is the result.
  }
  return std::move(parser->Doc);
}

TDrimHTMLParse::TDrimHTMLParse(std::string_view Source) : Bytes_(Source.size()) {
  try {
    Parser_ = std::make_unique<TParser>(Source);
  } catch (const std::exception&) {
    Doc_ = std::make_unique<TDrimDocument>();  // not even the parser could be made
    Done_ = true;
  }
}

TDrimHTMLParse::TDrimHTMLParse() : TDrimHTMLParse(std::string_view()) {
  if (Parser_) Parser_->More = true;
}

void TDrimHTMLParse::Append(std::string_view Piece, bool Last) {
  if (!Parser_) return;
  try {
    Parser_->Append(Piece);
  } catch (const std::exception&) {
    Last = true;  // out of memory: the text given so far is the document
  }
  Bytes_ = Parser_->Source.size();
  if (Last) Parser_->More = false;
}

TDrimHTMLParse::~TDrimHTMLParse() = default;

bool TDrimHTMLParse::ParseUntil(size_t Bytes) {
  if (Done_) return true;
  try {
    Done_ = Parser_->RunUntil(Bytes);
  } catch (const std::exception&) {
    Done_ = true;  // the tree built so far is the result
  }
  // The tree builder keeps the document until the end.
  if (Done_) {
    Doc_ = std::move(Parser_->Doc);
    Parser_.reset();
  }
  return Done_;
}

size_t TDrimHTMLParse::BytesRead() const {
  return Parser_ ? std::min(Parser_->Pos, Bytes_) : Bytes_;
}

TDrimDocument* TDrimHTMLParse::Document() const {
  return Parser_ ? Parser_->Doc.get() : Doc_.get();
}

std::unique_ptr<TDrimDocument> TDrimHTMLParse::Take() {
  if (Parser_) Parser_->More = false;
  ParseUntil(SIZE_MAX);
  return std::move(Doc_);
}

std::string DrimDecodeHTML(std::string_view Bytes) {
  try {
    return decodeBytes(Bytes);
  } catch (const std::exception&) {
    return std::string(Bytes);  // out of memory while converting: the bytes as they are
  }
}
