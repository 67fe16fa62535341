#include "Core/Project/ProductIdentity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/Platform/Base64Util.h"
#include "Core/Platform/JsonUtil.h"
#include "support/LogCapture.h"

using Zel::Core::Base64Util;
using Zel::Core::ProductIdentity;

namespace {

// No vendor plug-in here, so the default pass phrase is empty.
const bool kNoPlugin = setenv("ZEL_KORVANE_PLUGIN", "/nonexistent/libzel_korvane.so", 1) == 0;

const std::string kKey =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n";
const std::string kCert = "-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----\n";
const std::string kTrust = "-----BEGIN CERTIFICATE-----\nCCCC\n-----END CERTIFICATE-----\n";

// The valid document with `field` set to `value` ("" removes it).
std::string documentWith(const std::string& field, const std::string& value) {
    Json::Value root;
    root["key"] = Base64Util::Encode(kKey);
    root["cert"] = Base64Util::Encode(kCert);
    root["trust"] = Base64Util::Encode(kTrust);
    root["password"] = "pass phrase";
    if (value.empty()) {
        root.removeMember(field);
    } else {
        root[field] = value;
    }
    return Zel::Core::JsonUtil::Compact(root);
}

TEST(ProductIdentityTest, DocumentsAndWhatTheyGive) {
    const struct {
        const char* name;
        std::string text;
        bool valid;
        std::string cert;
        std::string key;
        std::string logged;
    } rows[] = {
        {"every field", documentWith("", ""), true, kCert, kKey, ""},
        {"bad base64 in the key", documentWith("key", "c2VjcmV0*!garbage"), false, kCert, "",
         "Identity value \"key\" is not valid base64"},
        {"bad base64 in the certificate", documentWith("cert", "c2VjcmV0*!garbage"), false, "",
         kKey, "Identity value \"cert\" is not valid base64"},
        {"not JSON", "not json", false, "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZelTest::LogCapture capture;
        ProductIdentity identity(row.text.c_str());
        EXPECT_EQ(row.cert, identity.getCert());
        EXPECT_EQ(row.key, identity.getKey());
        if (row.valid) {
            EXPECT_TRUE(identity.isValid());
            EXPECT_EQ("pass phrase", identity.getPassword());
        }
        if (!row.logged.empty()) {
            EXPECT_FALSE(identity.isValid());
            EXPECT_EQ(1u, capture.count(row.logged));
        }
        // What is in a secret field never reaches the log.
        for (const std::string& line : capture.messages()) {
            EXPECT_EQ(std::string::npos, line.find("c2VjcmV0")) << line;
        }
    }
    EXPECT_EQ("", ProductIdentity(nullptr).getCert());
}

}  // namespace
