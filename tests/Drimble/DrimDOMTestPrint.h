// Compact one-line forms of parsed trees and tokens for the DrimDOM tests:
// elements as name(attr=value,...)[children], text in double quotes,
// comments as <!--data-->, the doctype as !name(publicid=...,systemid=...).
// SVG and MathML elements carry an "svg:" or "math:" prefix.
#pragma once

#include <string>

#include "Drimble/DrimDOM.h"

namespace drimtest {

inline std::string Print(const TDrimNode* n) {
  std::string s;
  switch (n->Kind) {
    case dnkText:
      return "\"" + n->Text + "\"";
    case dnkComment:
      return "<!--" + n->Text + "-->";
    case dnkDoctype:
      s = "!" + n->Name;
      break;
    case dnkElement:
      if (n->Namespace == dnsSVG) s = "svg:";
      if (n->Namespace == dnsMathML) s = "math:";
      s += n->Name;
      break;
    default:
      break;
  }
  if (!n->Attributes.empty()) {
    s += "(";
    for (size_t i = 0; i < n->Attributes.size(); ++i) {
      if (i) s += ",";
      s += n->Attributes[i].Name + "=" + n->Attributes[i].Value;
    }
    s += ")";
  }
  if (n->FirstChild) {
    s += "[";
    for (const TDrimNode* c = n->FirstChild; c; c = c->NextSibling) s += Print(c);
    s += "]";
  }
  return s;
}

inline std::string Children(const TDrimNode* n) {
  std::string s;
  if (n)
    for (const TDrimNode* c = n->FirstChild; c; c = c->NextSibling) s += Print(c);
  return s;
}

// The whole document's children, e.g. "!html html[head body[...]]".
inline std::string Doc(std::string_view html) {
  auto doc = DrimParseHTML(html);
  return Children(doc.get());
}

// The children of the body element.
inline std::string Body(std::string_view html) {
  auto doc = DrimParseHTML(html);
  return Children(doc->Body());
}

}  // namespace drimtest
