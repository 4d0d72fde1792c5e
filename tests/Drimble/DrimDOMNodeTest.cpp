// The node tree: edits, queries and the link invariants.
#include <gtest/gtest.h>

#include <random>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

// Returns a detached node that the caller owns. Tests hand it to AppendChild or InsertBefore by
// move and keep only the raw pointer those calls return.
std::unique_ptr<TDrimNode> elem(const char* name, TDrimNamespace ns = dnsHTML) {
  return TDrimNode::Create(dnkElement, name, ns);
}

// The name passed here has no effect, since a text node is named "#text" whatever Create is given.
// The content goes into Text separately.
std::unique_ptr<TDrimNode> text(const char* s) {
  auto t = TDrimNode::Create(dnkText, "ignored", dnsHTML);
  t->Text = s;
  return t;
}

// Every link of the subtree agrees with its neighbours'; returns the node count.
size_t checkLinks(const TDrimNode* root) {
  // An explicit stack replaces recursion, so the depth of the tree does not matter. The root's own
  // Parent and siblings are not checked, which lets the same function serve detached subtrees.
  // Callers compare the count with the number of nodes they expect, because a node dropped from a
  // child list leaves the remaining links consistent and would otherwise go unnoticed.
  size_t count = 0;
  std::vector<const TDrimNode*> todo{root};
  while (!todo.empty()) {
    const TDrimNode* n = todo.back();
    todo.pop_back();
    ++count;
    // prev trails c by one node. It starts as null, so the first child must have no PrevSibling,
    // and after the loop it holds the last child, or null for a leaf, which is what LastChild must
    // equal.
    const TDrimNode* prev = nullptr;
    for (const TDrimNode* c = n->FirstChild; c; c = c->NextSibling) {
      EXPECT_EQ(c->Parent, n);
      EXPECT_EQ(c->PrevSibling, prev);
      prev = c;
      todo.push_back(c);
    }
    EXPECT_EQ(n->LastChild, prev);
    if (!n->FirstChild) {
      EXPECT_EQ(n->LastChild, nullptr);
    }
  }
  return count;
}

TEST(DrimDOMNode, TagLookup) {
  // The lookup is exact in case: the mixed-case SVG name is found, its lower-case form is not, and
  // "DIV" is not folded to "div".
  EXPECT_EQ(TagOf("foreignObject"), tgForeignObject);
  EXPECT_EQ(TagOf("foreignobject"), tgNone);
  EXPECT_EQ(TagOf("DIV"), tgNone);
  EXPECT_EQ(TagOf("annotation-xml"), tgAnnotation_xml);
  EXPECT_EQ(TagOf("xmp"), tgXmp);
  EXPECT_EQ(TagOf("a"), tgA);
  EXPECT_EQ(TagOf(std::string(300, 'a')), tgNone);
  EXPECT_EQ(TagOf(""), tgNone);
  // An index into TAGNAMES must equal the enum value of that tag, so the two lists have to keep
  // the same order. The check after the loop pins tgXmp as the last entry, and a tag added behind
  // it has to change that line too.
  for (int i = 1; i < kTagCount; ++i) EXPECT_EQ(TagOf(TAGNAMES[i]), i) << TAGNAMES[i];
  EXPECT_EQ(kTagCount - 1, tgXmp);
}

TEST(DrimDOMNode, Utf8Encoding) {
  // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000. For 0x20AC the bits split as 0010, 000010 and 101100, which gives E2 82 AC.
  EXPECT_EQ(DrimCodepointToUtf8(0x41), "A");
  EXPECT_EQ(DrimCodepointToUtf8(0x7F), "\x7F");
  EXPECT_EQ(DrimCodepointToUtf8(0x80), "\xC2\x80");
  EXPECT_EQ(DrimCodepointToUtf8(0x7FF), "\xDF\xBF");
  EXPECT_EQ(DrimCodepointToUtf8(0x800), "\xE0\xA0\x80");
  EXPECT_EQ(DrimCodepointToUtf8(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(DrimCodepointToUtf8(0xFFFF), "\xEF\xBF\xBF");
  EXPECT_EQ(DrimCodepointToUtf8(0x10000), "\xF0\x90\x80\x80");
  EXPECT_EQ(DrimCodepointToUtf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

TEST(DrimDOMNode, CreationNamesAndTags) {
  auto p = elem("p");
  EXPECT_EQ(p->Tag, tgP);
  EXPECT_EQ(p->Kind, dnkElement);
  auto t = TDrimNode::Create(dnkText, "p", dnsSVG);
  EXPECT_EQ(t->Name, "#text");
  EXPECT_EQ(t->Tag, tgNone);
  EXPECT_EQ(TDrimNode::Create(dnkComment, "x", dnsHTML)->Name, "#comment");
  EXPECT_EQ(TDrimNode::Create(dnkDocument, "x", dnsHTML)->Name, "#document");
  EXPECT_EQ(TDrimNode::Create(dnkDoctype, "html", dnsHTML)->Name, "html");
  // A doctype keeps its name but gets no tag, even though "html" is also an element name, so a
  // test on Tag cannot mistake it for the root element.
  EXPECT_EQ(TDrimNode::Create(dnkDoctype, "html", dnsHTML)->Tag, tgNone);
  // CreateTagged takes the tag from the caller and does not derive it from the name.
  EXPECT_EQ(TDrimNode::CreateTagged("whatever", dnsHTML, tgDiv)->Tag, tgDiv);
  TDrimDocument d;
  EXPECT_EQ(d.Name, "#document");
  EXPECT_FALSE(d.Quirks);
}

TEST(DrimDOMNode, Attributes) {
  auto h = elem("div");
  // On an HTML element the name is lowered both when set and when read. The SVG element below
  // keeps "Class" as written.
  h->SetAttribute("Class", "x");
  EXPECT_EQ(h->AttributeName(0), "class");
  EXPECT_EQ(h->GetAttribute("CLASS"), "x");
  auto s = elem("svg", dnsSVG);
  s->SetAttribute("Class", "x");
  EXPECT_EQ(s->AttributeName(0), "Class");
  // Pushing into the vector directly bypasses SetAttribute, leaving "Class" and "CLASS" side by
  // side.
  s->Attributes.push_back({"CLASS", "upper"});
  EXPECT_EQ(s->GetAttribute("CLASS"), "upper");  // "class" absent, then the name as given
  EXPECT_TRUE(s->HasAttribute("CLASS"));
  EXPECT_FALSE(s->HasAttribute("class"));

  auto a = elem("a");
  a->SetAttribute("one", "1");
  a->SetAttribute("two", "2");
  a->SetAttribute("three", "3");
  // The lowered name matches "one", so the value is replaced in place: the count stays at 3 and
  // the attribute keeps index 0.
  a->SetAttribute("ONE", "first");
  ASSERT_EQ(a->AttributeCount(), 3);
  EXPECT_EQ(a->AttributeName(0), "one");
  EXPECT_EQ(a->AttributeValue(0), "first");
  EXPECT_EQ(a->AttrIndex("three"), 2);
  // AttrIndex compares names exactly, unlike GetAttribute and SetAttribute, which lower them for
  // HTML elements.
  EXPECT_EQ(a->AttrIndex("THREE"), -1);
  a->RemoveAttribute("Two");
  ASSERT_EQ(a->AttributeCount(), 2);
  EXPECT_EQ(a->AttributeName(0), "one");
  EXPECT_EQ(a->AttributeName(1), "three");
  a->RemoveAttribute("absent");
  EXPECT_EQ(a->AttributeCount(), 2);
  EXPECT_EQ(a->GetAttribute("absent"), "");
  a->SetAttribute("id", "main");
  EXPECT_EQ(a->Id(), "main");
}

TEST(DrimDOMNode, HasClass) {
  auto e = elem("p");
  // The literal is split because "\x0Bd" would be read as one longer hex escape. The list holds
  // three classes: "a", "b", and "c" joined to "d" by the vertical tab.
  e->SetAttribute("class",
                  "a\tb  c\x0B"
                  "d");
  EXPECT_TRUE(e->HasClass("a"));
  EXPECT_TRUE(e->HasClass("b"));
  EXPECT_FALSE(e->HasClass("B"));
  EXPECT_FALSE(e->HasClass(""));
  EXPECT_FALSE(e->HasClass("c"));  // vertical tab is not a separator
  EXPECT_TRUE(
      e->HasClass("c\x0B"
                  "d"));
}

TEST(DrimDOMNode, InsertRemoveMove) {
  auto p1 = elem("div");
  auto p2 = elem("div");
  TDrimNode* a = p1->AppendChild(elem("a"));
  TDrimNode* b = p1->AppendChild(elem("b"));
  TDrimNode* c = p2->AppendChild(elem("i"));
  EXPECT_EQ(p1->InsertBefore(elem("x"), c), nullptr);  // c is not p1's child
  auto keep = elem("kept");
  EXPECT_EQ(p1->InsertBefore(std::move(keep), c), nullptr);
  EXPECT_NE(keep, nullptr);  // a refused insert leaves the node with the caller
  // The cast picks the pointer overload, since a bare nullptr would fit the unique_ptr form as
  // well. Both forms answer a null node with null.
  EXPECT_EQ(p1->InsertBefore(static_cast<TDrimNode*>(nullptr), nullptr), nullptr);
  EXPECT_EQ(p1->InsertBefore(std::unique_ptr<TDrimNode>(), a), nullptr);
  // Move c from p2 to p1 before b.
  EXPECT_EQ(p1->InsertBefore(c, b), c);
  EXPECT_EQ(p2->FirstChild, nullptr);
  EXPECT_EQ(p2->LastChild, nullptr);
  EXPECT_EQ(a->NextSibling, c);
  EXPECT_EQ(c->NextSibling, b);
  checkLinks(p1.get());
  checkLinks(p2.get());
  // AppendChild of a node already in the tree moves it to the end.
  p1->AppendChild(a);
  EXPECT_EQ(p1->FirstChild, c);
  EXPECT_EQ(p1->LastChild, a);
  checkLinks(p1.get());
  // Remove hands ownership to the caller, and b stays usable below only because removed holds it.
  // The children of p1 go from c, b, a to c, a.
  auto removed = b->Remove();
  EXPECT_EQ(removed.get(), b);
  EXPECT_EQ(b->Parent, nullptr);
  EXPECT_EQ(p1->FirstChild->NextSibling, a);
  EXPECT_EQ(removed->Remove(), nullptr);  // no parent: nothing happens
  p1->RemoveChildren();
  EXPECT_EQ(p1->FirstChild, nullptr);
  EXPECT_EQ(p1->LastChild, nullptr);
}

TEST(DrimDOMNode, InsertsThatWouldMakeACycleOrLoseOwnershipAreRefused) {
  // root > a > b > c
  auto root = elem("root");
  TDrimNode* a = root->AppendChild(elem("a"));
  TDrimNode* b = a->AppendChild(elem("b"));
  TDrimNode* c = b->AppendChild(elem("c"));
  // The rows run against one shared tree, so a refusal must change nothing. The loop checks the
  // parents and the count of 4 after each row, before the next one relies on them.
  const struct {
    const char* Why;
    TDrimNode* Parent;
    TDrimNode* Moved;
    TDrimNode* Ref;
  } refused[] = {
      {"a node into itself", b, b, nullptr},
      {"the parent into its child", c, b, nullptr},
      {"an ancestor into a descendant", c, a, nullptr},
      {"the root into its subtree", b, root.get(), nullptr},
      {"an ancestor before a child of its descendant", b, a, c},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(r.Parent->InsertBefore(r.Moved, r.Ref), nullptr) << r.Why;
    EXPECT_EQ(a->Parent, root.get()) << r.Why;
    EXPECT_EQ(b->Parent, a) << r.Why;
    EXPECT_EQ(c->Parent, b) << r.Why;
    EXPECT_EQ(checkLinks(root.get()), 4u) << r.Why;
  }
  // A detached subtree given by ownership may not take its own ancestor in.
  auto top = elem("top");
  TDrimNode* inner = top->AppendChild(elem("inner"));
  TDrimNode* topRaw = top.get();
  // std::move only offers the pointer. The callee leaves it untouched when it refuses, so top
  // still owns the subtree afterwards.
  EXPECT_EQ(inner->AppendChild(std::move(top)), nullptr);
  // This has to be an ASSERT: if top had been given away, inner might no longer be alive when its
  // Parent is read below.
  ASSERT_NE(top, nullptr);  // still the caller's
  EXPECT_EQ(top.get(), topRaw);
  EXPECT_EQ(inner->Parent, topRaw);
  // A detached node is adopted only through ownership: the pointer form is
  // for moves inside trees and leaves a node without parent alone.
  auto loose = elem("loose");
  EXPECT_EQ(root->AppendChild(loose.get()), nullptr);
  EXPECT_EQ(loose->Parent, nullptr);
  EXPECT_NE(root->AppendChild(std::move(loose)), nullptr);
  EXPECT_EQ(root->LastChild->Name, "loose");
  // A sound move still works: c up next to a.
  EXPECT_EQ(root->InsertBefore(c, a), c);
  EXPECT_EQ(root->FirstChild, c);
  EXPECT_EQ(b->FirstChild, nullptr);
  // The five nodes are root, c, a, b and loose. The move changed c's place but not the count.
  EXPECT_EQ(checkLinks(root.get()), 5u);
}

TEST(DrimDOMNode, TraversalAndText) {
  TDrimDocument doc;
  TDrimNode* html = doc.AppendChild(elem("html"));
  TDrimNode* head = html->AppendChild(elem("head"));
  TDrimNode* title = head->AppendChild(elem("title"));
  title->AppendChild(text("\n  A   b\t"));
  TDrimNode* body = html->AppendChild(elem("body"));
  TDrimNode* p = body->AppendChild(elem("p"));
  p->AppendChild(text("a"));
  // The comment sits between the two texts to show that GetTextContent skips it and still joins
  // "a" and "b".
  auto cm = TDrimNode::Create(dnkComment, "", dnsHTML);
  cm->Text = "x";
  p->AppendChild(std::move(cm));
  TDrimNode* span = p->AppendChild(elem("span"));
  span->AppendChild(text("b"));
  TDrimNode* after = body->AppendChild(elem("TITLE"));

  EXPECT_EQ(p->GetTextContent(), "ab");
  EXPECT_EQ(p->FirstChild->GetTextContent(), "a");
  EXPECT_EQ(doc.Title(), "A b");
  EXPECT_EQ(doc.DocumentElement(), html);
  EXPECT_EQ(doc.Head(), head);
  EXPECT_EQ(doc.Body(), body);
  EXPECT_EQ(body->FirstElementChild(), p);
  EXPECT_EQ(p->NextElementSibling(), after);
  EXPECT_EQ(ChildElement(nullptr, "p"), nullptr);
  // The span is a grandchild of body, through p, and ChildElement looks at direct children only.
  EXPECT_EQ(ChildElement(body, "span"), nullptr);

  // Pre-order within p's subtree, never above it.
  std::vector<std::string> seen;
  // The argument is the root of the walk, where it stops. Without that bound the walk could climb
  // out of p and go on to its sibling.
  for (TDrimNode* n = p->NextInTree(p); n; n = n->NextInTree(p)) seen.push_back(n->Name);
  EXPECT_EQ(seen, (std::vector<std::string>{"#text", "#comment", "span", "#text"}));
  EXPECT_EQ(span->FirstChild->NextInTree(span), nullptr);
  EXPECT_EQ(after->NextInTree(after), nullptr);

  TDrimNodeArray all = doc.GetElementsByTagName("*");
  // The seven are html, head, title, body, p, span and the second title. Text and comment nodes do
  // not match "*".
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[0], html);
  TDrimNodeArray titles = doc.GetElementsByTagName("TITLE");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], title);
  EXPECT_EQ(titles[1], after);
  EXPECT_TRUE(p->GetElementsByTagName("p").empty());  // the node itself is excluded

  TDrimDocument empty;
  EXPECT_EQ(empty.Title(), "");
  EXPECT_EQ(empty.Body(), nullptr);
}

TEST(DrimDOMNode, Clone) {
  auto src = elem("div");
  src->SetAttribute("class", "c");
  TInfo info;
  // The pointer refers to a local object that the node does not own. A clone must start with a
  // null StyleInfo and not share it.
  src->StyleInfo = &info;
  TDrimNode* child = src->AppendChild(elem("p"));
  child->AppendChild(text("t"));
  auto shallow = src->Clone(false);
  EXPECT_EQ(shallow->FirstChild, nullptr);
  EXPECT_EQ(shallow->StyleInfo, nullptr);
  EXPECT_EQ(shallow->Tag, tgDiv);
  shallow->SetAttribute("class", "changed");
  EXPECT_EQ(src->GetAttribute("class"), "c");
  auto deep = src->Clone(true);
  ASSERT_NE(deep->FirstChild, nullptr);
  EXPECT_EQ(deep->FirstChild->Name, "p");
  EXPECT_EQ(deep->FirstChild->FirstChild->Text, "t");
  EXPECT_EQ(deep->Parent, nullptr);
  EXPECT_EQ(checkLinks(deep.get()), 3u);

  TDrimDocument doc;
  doc.Quirks = true;
  doc.AppendChild(elem("html"));
  auto dc = doc.Clone(true);
  // Clone returns a plain node pointer, so the cast proves that a real TDrimDocument was built.
  // Quirks lives there and would be lost in a plain node.
  auto* asDoc = dynamic_cast<TDrimDocument*>(dc.get());
  ASSERT_NE(asDoc, nullptr);
  EXPECT_TRUE(asDoc->Quirks);
  EXPECT_EQ(asDoc->DocumentElement()->Name, "html");
}

TEST(DrimDOMNode, DeepTreesCloneAndFreeWithoutRecursion) {
  auto root = elem("div");
  TDrimNode* n = root.get();
  // Each new node becomes the parent of the next, giving one chain of 200001 nodes with the root.
  // Code that used a call per level could exhaust the stack when cloning or freeing it.
  for (int i = 0; i < 200000; ++i) n = n->AppendChild(elem("div"));
  auto copy = root->Clone(true);
  size_t depth = 0;
  for (TDrimNode* c = copy.get(); c; c = c->FirstChild) ++depth;
  EXPECT_EQ(depth, 200001u);
  root.reset();
  copy.reset();
}

// Random edit sequences keep every parent, child and sibling link consistent.
TEST(DrimDOMNode, RandomEditsKeepLinksConsistent) {
  // The fixed seed makes a failing sequence repeat exactly.
  std::mt19937 rng(12345);
  auto root = elem("root");
  // nodes lists each live node once, whether it hangs under root or in a detached tree. detached
  // owns the tops of the trees taken out of root or out of each other. The count check below
  // depends on both being kept up to date.
  std::vector<TDrimNode*> nodes{root.get()};
  std::vector<std::unique_ptr<TDrimNode>> detached;
  // A node counts as inside itself, so case 2 also skips a move of a node under itself.
  auto isInside = [](const TDrimNode* n, const TDrimNode* ancestor) {
    for (; n; n = n->Parent)
      if (n == ancestor) return true;
    return false;
  };
  auto pick = [&](const std::vector<TDrimNode*>& v) { return v[rng() % v.size()]; };
  for (int step = 0; step < 4000; ++step) {
    TDrimNode* parent = pick(nodes);
    switch (rng() % 5) {
      case 0:
      // Two of the five draws insert, so that the trees keep growing against the draws that free
      // nodes.
      case 1: {  // insert a new node before a random child or at the end
        TDrimNode* ref = nullptr;
        if (parent->FirstChild && rng() % 2) {
          ref = parent->FirstChild;
          for (unsigned k = rng() % 4; k && ref->NextSibling; --k) ref = ref->NextSibling;
        }
        nodes.push_back(parent->InsertBefore(elem("n"), ref));
        break;
      }
      case 2: {  // move a node somewhere outside its own subtree
        TDrimNode* moved = pick(nodes);
        // A node without a parent is root or the top of a detached tree, and a unique_ptr here
        // already owns it.
        if (!moved->Parent || isInside(parent, moved)) break;  // roots stay owned as they are
        parent->AppendChild(moved);
        break;
      }
      case 3: {  // detach a subtree and keep it aside
        TDrimNode* gone = pick(nodes);
        if (gone == root.get() || !gone->Parent) break;
        // The removed nodes stay in nodes, so later steps may still edit inside the detached tree.
        detached.push_back(gone->Remove());
        break;
      }
      case 4: {  // free a subtree
        TDrimNode* gone = pick(nodes);
        if (gone == root.get() || !gone->Parent) break;
        gone->Remove().reset();
        // The freed subtree may have held many of the listed pointers, so the list is rebuilt from
        // the living trees before the next pick could touch a dead one.
        nodes.clear();
        for (TDrimNode* x = root.get(); x; x = x->NextInTree(root.get())) nodes.push_back(x);
        for (auto& d : detached)
          for (TDrimNode* x = d.get(); x; x = x->NextInTree(d.get())) nodes.push_back(x);
        break;
      }
    }
    if (step % 100 == 0) {
      size_t total = checkLinks(root.get());
      for (auto& d : detached) total += checkLinks(d.get());
      // Equal totals mean that no node was lost, and none is reachable from two places.
      EXPECT_EQ(total, nodes.size());
    }
  }
}

}  // namespace
