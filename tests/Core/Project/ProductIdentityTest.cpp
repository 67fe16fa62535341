#include "Core/Project/ProductIdentity.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdlib>
#include <string>

#include "Core/Platform/Base64Util.h"
#include "Core/Platform/JsonUtil.h"
#include "support/LogCapture.h"

using Zel::Core::Base64Util;
using Zel::Core::ProductIdentity;
using ZelTest::LogCapture;

using Zel::Core::JsonUtil;

namespace {

// No vendor plug-in here, so the default pass phrase is empty.
const bool kNoPlugin = setenv("ZEL_KORVANE_PLUGIN", "/nonexistent/libzel_korvane.so", 1) == 0;

const char* const kKeyPem =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n";
const char* const kCertPem = "-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----\n";
const char* const kTrustPem = "-----BEGIN CERTIFICATE-----\nCCCC\n-----END CERTIFICATE-----\n";

Json::Value validDocument() {
    Json::Value root;
    root["key"] = Base64Util::Encode(kKeyPem);
    root["cert"] = Base64Util::Encode(kCertPem);
    root["trust"] = Base64Util::Encode(kTrustPem);
    root["password"] = "pass phrase";
    return root;
}

TEST(ProductIdentityTest, DecodesEveryField) {
    ProductIdentity identity(JsonUtil::Compact(validDocument()).c_str());
    EXPECT_TRUE(identity.isValid());
    EXPECT_EQ(kKeyPem, identity.getKey());
    EXPECT_EQ(kCertPem, identity.getCert());
    EXPECT_EQ(kTrustPem, identity.getTrust());
    EXPECT_EQ("pass phrase", identity.getPassword());

    // Wrapped base64, as a PEM-minded tool would write it.
    Json::Value wrapped = validDocument();
    std::string text = wrapped["cert"].asString();
    text.insert(20, "\n");
    wrapped["cert"] = text;
    ProductIdentity fromWrapped(JsonUtil::Compact(wrapped).c_str());
    EXPECT_TRUE(fromWrapped.isValid());
    EXPECT_EQ(kCertPem, fromWrapped.getCert());
}

TEST(ProductIdentityTest, MissingFieldsAndBadDocumentsGiveEmptyValues) {
    Json::Value partial;
    partial["cert"] = Base64Util::Encode(kCertPem);
    ProductIdentity identity(JsonUtil::Compact(partial).c_str());
    EXPECT_TRUE(identity.isValid());
    EXPECT_EQ(kCertPem, identity.getCert());
    EXPECT_EQ("", identity.getKey());

    for (const char* text : {static_cast<const char*>(nullptr), "", "not json", "[]"}) {
        ProductIdentity broken(text);
        EXPECT_EQ("", broken.getCert());
    }
}

TEST(ProductIdentityTest, BadBase64IsLoggedByNameAndInvalidates) {
    for (const char* field : {"key", "cert", "trust"}) {
        SCOPED_TRACE(field);
        LogCapture capture;
        Json::Value document = validDocument();
        const std::string secret = "c2VjcmV0*!garbage";
        document[field] = secret;
        ProductIdentity identity(JsonUtil::Compact(document).c_str());
        EXPECT_FALSE(identity.isValid());
        EXPECT_TRUE(
            capture.contains(std::string("Identity value \"") + field + "\" is not valid base64"));
        for (const std::string& line : capture.messages()) {
            EXPECT_EQ(std::string::npos, line.find("c2VjcmV0")) << line;
        }
        // The other fields are still there; the broken one is empty.
        EXPECT_EQ(std::string(field) == "cert" ? "" : kCertPem, identity.getCert());
    }
    // A truncated quantum is as bad as a foreign character.
    Json::Value truncated = validDocument();
    truncated["trust"] = truncated["trust"].asString().substr(0, 5);
    EXPECT_FALSE(ProductIdentity(JsonUtil::Compact(truncated).c_str()).isValid());
}

}  // namespace
