// Requests and responses as handlers see them.
#include <gtest/gtest.h>

#include "cef/common/request_impl.h"

namespace {

TEST(RequestImplTest, CreatedRequestIsWritable) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  EXPECT_FALSE(request->IsReadOnly());
  EXPECT_EQ(request->GetMethod().ToString(), "GET");
  request->SetURL("https://vemo/x");
  request->SetMethod("POST");
  request->SetHeaderMap({{"Accept", "image/*"}, {"X-One", "1"}, {"x-one", "2"}});
  EXPECT_EQ(request->GetURL().ToString(), "https://vemo/x");
  EXPECT_EQ(request->GetMethod().ToString(), "POST");
  EXPECT_EQ(request->GetHeaderByName("ACCEPT").ToString(), "image/*");
  EXPECT_TRUE(request->GetHeaderByName("missing").empty());
  CefRequest::HeaderMap map;
  request->GetHeaderMap(map);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(request->GetIdentifier(), 0u);
}

TEST(RequestImplTest, FrozenRequestIgnoresSetters) {
  CefRefPtr<cef_internal::RequestImpl> request = new cef_internal::RequestImpl();
  request->Init("https://vemo/a", "GET", "file:///page.html", {{"Accept", "*/*"}}, 42);
  request->Freeze();
  EXPECT_TRUE(request->IsReadOnly());
  request->SetURL("https://elsewhere/");
  request->SetMethod("PUT");
  request->SetHeaderMap({});
  EXPECT_EQ(request->GetURL().ToString(), "https://vemo/a");
  EXPECT_EQ(request->GetMethod().ToString(), "GET");
  EXPECT_EQ(request->GetReferrerURL().ToString(), "file:///page.html");
  EXPECT_EQ(request->GetHeaderByName("accept").ToString(), "*/*");
  EXPECT_EQ(request->GetIdentifier(), 42u);
}

TEST(RequestImplTest, ResponseHeadersByName) {
  CefRefPtr<CefResponse> response = CefResponse::Create();
  EXPECT_EQ(response->GetStatus(), 0);
  EXPECT_EQ(response->GetError(), ERR_NONE);
  response->SetHeaderByName("Cache-Control", "no-store", false);
  response->SetHeaderByName("cache-control", "max-age=1", false);  // kept
  EXPECT_EQ(response->GetHeaderByName("CACHE-CONTROL").ToString(), "no-store");
  response->SetHeaderMap({{"X-A", "1"}, {"x-a", "2"}, {"X-B", "3"}});
  response->SetHeaderByName("X-A", "9", true);  // replaces both
  CefResponse::HeaderMap map;
  response->GetHeaderMap(map);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(response->GetHeaderByName("x-a").ToString(), "9");
  response->SetStatus(404);
  response->SetStatusText("Not Found");
  response->SetMimeType("text/plain");
  response->SetCharset("utf-8");
  response->SetError(ERR_FILE_NOT_FOUND);
  static_cast<cef_internal::ResponseImpl*>(response.get())->Freeze();
  response->SetStatus(200);
  EXPECT_TRUE(response->IsReadOnly());
  EXPECT_EQ(response->GetStatus(), 404);
  EXPECT_EQ(response->GetStatusText().ToString(), "Not Found");
  EXPECT_EQ(response->GetMimeType().ToString(), "text/plain");
  EXPECT_EQ(response->GetCharset().ToString(), "utf-8");
  EXPECT_EQ(response->GetError(), ERR_FILE_NOT_FOUND);
}

}  // namespace
