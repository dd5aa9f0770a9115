/*
 * Drives a RenderChildSession only through Handle, with payloads built as encoded lists, and
 * records everything it sends back through its Sender, decoded into Sent records. A recording
 * render-process handler defines one script function and one plain value on each new context and
 * runs a script while the context is being created. The tests compare the decoded lists with the
 * entry orders that render_relay.h documents. A refused message must send nothing at all.
 */
#include "cef/engine/render_child_session.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cef/common/list_value.h"
#include "cef/engine/render_link.h"
#include "cef/engine/render_relay.h"

namespace cef_engine {
namespace {

using cef_internal::ListValueImpl;

// One message the session sent, with its type cast back from the wire and its payload decoded.
struct Sent {
  RelayMessage type;
  CefRefPtr<ListValueImpl> list;
};

// Doubles its one number argument; throws for a string.
class DoubleHandler : public CefV8Handler {
 public:
  // Always returns true. The outcome is told by exception or retval, and with no arguments retval
  // stays unset.
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    if (arguments.size() == 1 && arguments[0]->IsString()) {
      exception = "no strings";
    } else if (arguments.size() == 1) {
      // For example, 2.25 comes back as 4.5, a kNumber result.
      retval = CefV8Value::CreateDouble(arguments[0]->GetDoubleValue() * 2);
    }
    return true;
  }
  IMPLEMENT_REFCOUNTING(DoubleHandler);
};

class Handler : public CefRenderProcessHandler {
 public:
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    log.push_back("created " + frame->GetURL().ToString());
    // The read-only attribute reaches kContextReady as its int, next to the name.
    context->GetGlobal()->SetValue("twice", CefV8Value::CreateFunction("twice", new DoubleHandler),
                                   V8_PROPERTY_ATTRIBUTE_READONLY);
    // A value that is not a function is not listed in kContextReady: the expected list has one
    // function only.
    context->GetGlobal()->SetValue("text", CefV8Value::CreateString("not a function"),
                                   V8_PROPERTY_ATTRIBUTE_NONE);
    // Run during OnContextCreated, so it is held and goes inside kContextReady after the functions
    // instead of as its own message.
    frame->ExecuteJavaScript("announce()", "", 0);
    // Kept so that a test can run a script in this frame after creation.
    this->frame = frame;
  }
  void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                         CefRefPtr<CefV8Context>) override {
    log.push_back("released");
  }
  // The node may be null, which is read as not editable. The message goes out through the browser
  // and becomes kProcessMessage.
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                            CefRefPtr<CefDOMNode> node) override {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("focus");
    message->GetArgumentList()->SetBool(0, node && node->IsEditable());
    browser->SendProcessMessage(PID_BROWSER, message);
  }
  std::vector<std::string> log;
  CefRefPtr<CefFrame> frame;
  IMPLEMENT_REFCOUNTING(Handler);
};

class RenderChildSessionTest : public ::testing::Test {
 protected:
  RenderChildSessionTest()
      : handler_(new Handler()),
        session_(handler_.get(), [this](uint32_t type, const std::string& payload) {
          sent_.push_back({static_cast<RelayMessage>(type), DecodeList(payload)});
          return true;
        }) {}

  bool Handle(RelayMessage type, std::vector<ListValueImpl::Value> values) {
    return session_.Handle(static_cast<uint32_t>(type),
                           EncodeList(*ListValueImpl::CreateFrom(std::move(values))));
  }
  bool CreateContext(int context, double frame, double parent, const std::string& url) {
    // Entries: context id, browser id 1, frame id, parent frame id, url, empty frame name.
    return Handle(RelayMessage::kContextCreated, {context, 1, frame, parent, CefString(url).ToString16(), u""});
  }

  CefRefPtr<Handler> handler_;
  std::vector<Sent> sent_;
  RenderChildSession session_;
};

TEST_F(RenderChildSessionTest, ANewContextAnswersWithItsFunctionsAndWaitingScripts) {
  ASSERT_TRUE(CreateContext(7, 100, 0, "https://a.example/"));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].type, RelayMessage::kContextReady);
  const auto& values = sent_[0].list->values();
  std::vector<ListValueImpl::Value> expected = {
      7, 1, u"twice", int{V8_PROPERTY_ATTRIBUTE_READONLY}, 1, u"announce()", u"", 1};
  EXPECT_EQ(values, expected);
  // Outside context creation a script goes on its own.
  handler_->frame->ExecuteJavaScript("later()", "x.js", 5);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].type, RelayMessage::kExecuteJavaScript);
  EXPECT_EQ(sent_[1].list->values(),
            (std::vector<ListValueImpl::Value>{1, 100.0, u"later()", u"x.js", 5}));
}

TEST_F(RenderChildSessionTest, CallsRunTheHandlerAndAnswerItsOutcome) {
  ASSERT_TRUE(CreateContext(7, 100, 0, "https://a.example/"));
  sent_.clear();
  int kNumber = static_cast<int>(RelayValueKind::kNumber);
  int kString = static_cast<int>(RelayValueKind::kString);
  ASSERT_TRUE(Handle(RelayMessage::kCall, {1, 7, u"twice", kNumber, 2.25}));
  ASSERT_TRUE(Handle(RelayMessage::kCall, {2, 7, u"twice", kString, u"x"}));
  ASSERT_TRUE(Handle(RelayMessage::kCall, {3, 7, u"missing"}));
  ASSERT_TRUE(Handle(RelayMessage::kCall, {4, 99, u"twice"}));
  ASSERT_EQ(sent_.size(), 4u);
  using V = std::vector<ListValueImpl::Value>;
  int undefined = static_cast<int>(RelayValueKind::kUndefined);
  // Outcome 0 with the doubled number. Outcome 1 carries the handler's exception, and outcome 2
  // covers an unknown function or an unknown context.
  EXPECT_EQ(sent_[0].list->values(), (V{1, 0, kNumber, 4.5, u""}));
  EXPECT_EQ(sent_[1].list->values(), (V{2, 1, undefined, std::monostate(), u"no strings"}));
  EXPECT_EQ(sent_[2].list->values(), (V{3, 2, undefined, std::monostate(), u""}));
  EXPECT_EQ(sent_[3].list->values(), (V{4, 2, undefined, std::monostate(), u""}));
}

TEST_F(RenderChildSessionTest, ANewDocumentReleasesTheFramesOldContextAndItsFunctions) {
  ASSERT_TRUE(CreateContext(7, 100, 0, "https://a.example/"));
  ASSERT_TRUE(CreateContext(8, 100, 0, "https://b.example/"));
  EXPECT_EQ(handler_->log, (std::vector<std::string>{"created https://a.example/", "released",
                                                     "created https://b.example/"}));
  sent_.clear();
  ASSERT_TRUE(Handle(RelayMessage::kCall, {1, 7, u"twice"}));
  // Context 7 was released when frame 100 got context 8, so its function answers outcome 2.
  EXPECT_EQ(sent_[0].list->GetInt(1), 2);  // not callable any more
}

TEST_F(RenderChildSessionTest, FocusReachesTheHandlerAndItsMessageGoesToTheBrowserProcess) {
  ASSERT_TRUE(CreateContext(7, 100, 0, "https://a.example/"));
  sent_.clear();
  ASSERT_TRUE(Handle(RelayMessage::kFocusedNode,
                     {1, 100.0, static_cast<int>(FocusedNodeKind::kEditable)}));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].type, RelayMessage::kProcessMessage);
  // Browser id, message name, then the handler's one argument.
  EXPECT_EQ(sent_[0].list->values(), (std::vector<ListValueImpl::Value>{1, u"focus", true}));
}

TEST_F(RenderChildSessionTest, UnreadableMessagesAreRefused) {
  // In order: a payload that does not decode, a call too short to read, an unknown value kind, a
  // short kContextCreated, a child-to-browser type and an unknown type.
  EXPECT_FALSE(session_.Handle(static_cast<uint32_t>(RelayMessage::kCall), "garbage"));
  EXPECT_FALSE(Handle(RelayMessage::kCall, {1}));
  EXPECT_FALSE(Handle(RelayMessage::kCall, {1, 7, u"twice", 99, 1.0}));
  EXPECT_FALSE(Handle(RelayMessage::kContextCreated, {1, 1}));
  EXPECT_FALSE(Handle(RelayMessage::kContextReady, {1}));  // the child's own message
  EXPECT_FALSE(session_.Handle(12345, ""));
  EXPECT_TRUE(sent_.empty());
}

}  // namespace
}  // namespace cef_engine
