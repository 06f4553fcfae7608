#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../../packages/ZOVA.Core.OAuth.Server/ServerMethods.h"
#include "Call.h"
#include "OwnDeviceFolder.h"

namespace {

constexpr char kFile[] = "oauth-servers.json";
const std::string kGood = R"({"enabled":true,"endpoint":"https://auth.example/introspect",)"
                          R"("header":"Authorization: Basic ZGV2aWNlOnNlY3JldA==","params":"token={access_token}",)"
                          R"("expect":{"sub":"{userName}","scope":"{scope}"}})";

Call Get() {
    return Call(package::GetServers, Json::Value(Json::objectValue));
}

Call Set(const Json::Value& servers) {
    Json::Value init(Json::objectValue);
    init["session"]["username"] = "admin";
    init["postParam"]["servers"] = servers;
    return Call(package::SetServers, init);
}

/** The good record with other members; a null one is taken away. */
Json::Value Changed(const std::string& members) {
    Json::Value record = Parse(kGood);
    const Json::Value changes = Parse(members);
    for (const std::string& name : changes.getMemberNames()) {
        record[name] = changes[name];
        if (changes[name].isNull()) {
            record.removeMember(name);
        }
    }
    return record;
}

Json::Value ListOf(const Json::Value& record, Json::ArrayIndex times = 1) {
    Json::Value list(Json::arrayValue);
    for (Json::ArrayIndex at = 0; at < times; ++at) {
        list.append(record);
    }
    return list;
}

class OAuthServers : public testing::Test {
protected:
    OwnDeviceFolder folder;
};

TEST_F(OAuthServers, AreNoneBeforeTheyAreSet) {
    EXPECT_EQ(Get().Body(), R"({"data":[],"success":true})");
}

TEST_F(OAuthServers, AreAnsweredInTheOrderInWhichTheyWereSet) {
    Json::Value servers(Json::arrayValue);
    servers.append(Parse(kGood));
    servers.append(Changed(R"({"enabled":false,"endpoint":"webapi/front.cgi"})"));
    EXPECT_EQ(Set(servers).Body(), R"({"success":true})");
    EXPECT_EQ(Get().Data(), servers);
    EXPECT_EQ(folder.Content(kFile), Json::toString(servers));
}

TEST_F(OAuthServers, AreReplacedAsAWholeAndCanAllBeTakenAway) {
    EXPECT_EQ(Set(ListOf(Parse(kGood), 3)).Error(), 0);
    EXPECT_EQ(Set(ListOf(Parse(kGood))).Error(), 0);
    EXPECT_EQ(Get().Data().size(), 1U);
    EXPECT_EQ(Set(Json::Value(Json::arrayValue)).Error(), 0);
    EXPECT_EQ(Get().Body(), R"({"data":[],"success":true})");
}

TEST_F(OAuthServers, LieInAFileForRootOnlySinceItHoldsSecrets) {
    ASSERT_EQ(Set(ListOf(Parse(kGood))).Error(), 0);
    struct stat status = {};
    ASSERT_EQ(lstat(folder.Path(kFile).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode, mode_t(S_IFREG | 0600));
}

TEST_F(OAuthServers, StayAsTheyWereWhenOneOfTheNewOnesIsRefused) {
    ASSERT_EQ(Set(ListOf(Parse(kGood))).Error(), 0);
    const std::string before = folder.Content(kFile);
    Json::Value servers = ListOf(Parse(kGood), 2);
    servers.append(Changed(R"({"params":"token"})"));
    EXPECT_EQ(Set(servers).Body(), R"({"error":{"code":401,"errors":{"member":"params","reason":"token","record":2}},)"
                                   R"("success":false})");
    EXPECT_EQ(folder.Content(kFile), before);
}

TEST_F(OAuthServers, AreAnErrorAndNoEmptyListWhenTheFileCannotBeUsed) {
    for (const std::string content : {"", "[", "{}", "null", "\"\"", "7", "[]x"}) {
        folder.Put(kFile, content);
        EXPECT_EQ(Get().Body(), R"({"error":{"code":402},"success":false})") << content;
    }
    folder.Put(kFile, "[]", 0644);
    EXPECT_EQ(Get().Error(), 402);
}

TEST_F(OAuthServers, AreAnsweredAsAnAdministratorWroteThemIntoTheFile) {
    folder.Put(kFile, "[\n  {\"enabled\": \"yes\"}\n]\n");
    EXPECT_EQ(Get().Body(), R"({"data":[{"enabled":"yes"}],"success":true})");
}

TEST_F(OAuthServers, CanBeSetAnewWhenTheFileIsDamagedButNotWhenItWasOpenToOthers) {
    folder.Put(kFile, "[");
    EXPECT_EQ(Set(ListOf(Parse(kGood))).Error(), 0);
    folder.Put(kFile, "[]", 0644);
    EXPECT_EQ(Set(ListOf(Parse(kGood))).Error(), 402);
    EXPECT_EQ(folder.Content(kFile), "[]");
}

TEST_F(OAuthServers, AreThirtyTwoAtMost) {
    EXPECT_EQ(Set(ListOf(Parse(kGood), 32)).Error(), 0);
    EXPECT_EQ(Set(ListOf(Parse(kGood), 33)).Body(), RefusalOf("servers"));
}

TEST_F(OAuthServers, AreOf256KiBAtMost) {
    const auto withSize = [](std::size_t size) {
        Json::Value list = ListOf(Parse(kGood));
        list[0]["expect"]["note"] = "";
        const std::size_t rest = Json::toString(list).size();
        list[0]["expect"]["note"] = std::string(size - rest, 'x');
        return list;
    };
    EXPECT_EQ(Set(withSize(256 << 10)).Error(), 0);
    EXPECT_EQ(Get().Error(), 0);
    EXPECT_EQ(Set(withSize((256 << 10) + 1)).Body(), RefusalOf("servers"));
}

TEST_F(OAuthServers, AreSetByAnArrayOnly) {
    for (const std::string value : {"null", "{}", "\"[]\"", "7", "true"}) {
        EXPECT_EQ(Set(Parse(value)).Body(), RefusalOf("servers")) << value;
    }
    EXPECT_EQ(Call(package::SetServers, Json::Value(Json::objectValue)).Body(), RefusalOf("servers"));
    folder.Make();
    EXPECT_EQ(folder.Names(), "");
}

struct ServerRow {
    const char* name;
    std::string members;
    const char* member;
    const char* reason;
};

std::string NameOf(const testing::TestParamInfo<ServerRow>& row) {
    return row.param.name;
}

class GoodOAuthServer : public testing::TestWithParam<ServerRow> {};

TEST_P(GoodOAuthServer, IsTakenAndAnsweredUnchanged) {
    const OwnDeviceFolder folder;
    const Json::Value servers = ListOf(Changed(GetParam().members));
    EXPECT_EQ(Set(servers).Body(), R"({"success":true})");
    EXPECT_EQ(Get().Data(), servers);
}

ServerRow Good(const char* name, const std::string& members) {
    return {name, members, nullptr, nullptr};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GoodOAuthServer,
    testing::Values(
        Good("Disabled", R"({"enabled":false})"), Good("WithoutAHeader", R"({"header":null})"),
        Good("HeaderEmpty", R"({"header":""})"),
        Good("HeaderOfSeveralLines",
             R"({"header":"Authorization: Bearer x\nAccept:application/json\n\nX-A: \tb c\n"})"),
        Good("HeaderWithBytesAboveAscii", "{\"header\":\"X-Name: J\xC3\xBCrgen\"}"),
        Good("SchemeInCapitals", R"({"endpoint":"HTTPS://auth.example/"})"),
        Good("EndpointWithPortAndQuery", R"({"endpoint":"https://[::1]:8443/a?b=c#d"})"),
        Good("EndpointIsAPath", R"({"endpoint":"/webapi/front.cgi"})"),
        Good("EndpointAsLongAsItMayBe", R"({"endpoint":")" + std::string(2048, 'p') + R"("})"),
        Good("LocalCall",
             R"({"endpoint":"","params":"api=Example.Tokens&version=1&method=check&token={access_token}"})"),
        Good("LocalCallWithoutAnEndpoint",
             R"({"endpoint":null,"params":"api=Example.Tokens&version=2&method=check&token={access_token}"})"),
        Good("ParamsAsAnObject", R"({"params":{"token":"{access_token}","hint":["access_token"]}})"),
        Good("TokenInsideAText", R"({"params":"x={access_token}{access_token}"})"),
        Good("ExpectNested", R"({"expect":{"data":{"user":{"name":"{userName}"}},"grant":"{scope}"}})"),
        Good("ExpectWithMoreThanIsNeeded",
             R"({"expect":{"active":true,"a":"{userName}","b":"{scope}","c":"{exp}","d":"text","e":[]}})")),
    NameOf);

class BadOAuthServer : public testing::TestWithParam<ServerRow> {};

TEST_P(BadOAuthServer, IsRefusedByMemberAndReasonAndNothingIsWritten) {
    const OwnDeviceFolder folder;
    const ServerRow& row = GetParam();
    EXPECT_EQ(Set(ListOf(Changed(row.members))).Body(), std::string(R"({"error":{"code":401,"errors":{"member":")") +
                                                            row.member + R"(","reason":")" + row.reason +
                                                            R"(","record":0}},"success":false})");
    EXPECT_EQ(Get().Body(), R"({"data":[],"success":true})");
}

std::string Nested(int levels) {
    std::string text = R"("{userName}")";
    for (int level = 0; level < levels; ++level) {
        text = R"({"a":)" + text + "}";
    }
    return R"({"expect":{"b":"{scope}","a":)" + text + "}}";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadOAuthServer,
    testing::Values(
        ServerRow{"EnabledMissing", R"({"enabled":null})", "enabled", "missing"},
        ServerRow{"EnabledAsText", R"({"enabled":"true"})", "enabled", "type"},
        ServerRow{"EnabledAsNumber", R"({"enabled":1})", "enabled", "type"},
        ServerRow{"EndpointIsANumber", R"({"endpoint":7})", "endpoint", "type"},
        ServerRow{"EndpointInClear", R"({"endpoint":"http://auth.example/"})", "endpoint", "scheme"},
        ServerRow{"EndpointInClearInCapitals", R"({"endpoint":"HTTP://auth.example/"})", "endpoint", "scheme"},
        ServerRow{"EndpointOfAnotherScheme", R"({"endpoint":"file:///etc/shadow"})", "endpoint", "scheme"},
        ServerRow{"EndpointWithASchemeInside", R"({"endpoint":"a/b?to=https://auth.example"})", "endpoint", "scheme"},
        ServerRow{"EndpointWithoutAHost", R"({"endpoint":"https://"})", "endpoint", "host"},
        ServerRow{"EndpointWithAnEmptyHost", R"({"endpoint":"https:///path"})", "endpoint", "host"},
        ServerRow{"EndpointWithOnlyAPort", R"({"endpoint":"https://:443/"})", "endpoint", "host"},
        ServerRow{"EndpointWithALineEnd", R"({"endpoint":"https://a/\r\nb"})", "endpoint", "characters"},
        ServerRow{"EndpointWithNul", R"({"endpoint":"https://a/\u0000"})", "endpoint", "characters"},
        ServerRow{"EndpointWithABlank", R"({"endpoint":"https://a/b c"})", "endpoint", "characters"},
        ServerRow{"EndpointAboveAscii", "{\"endpoint\":\"https://\xC3\xBC.example/\"}", "endpoint", "characters"},
        ServerRow{"EndpointTooLong", R"({"endpoint":")" + std::string(2049, 'p') + R"("})", "endpoint", "length"},
        ServerRow{"HeaderIsAnArray", R"({"header":["A: b"]})", "header", "type"},
        ServerRow{"HeaderWithCarriageReturn", R"({"header":"A: b\r\nC: d"})", "header", "characters"},
        ServerRow{"HeaderWithNul", R"({"header":"A: b\u0000"})", "header", "characters"},
        ServerRow{"HeaderWithDelete", R"({"header":"A: b\u007f"})", "header", "characters"},
        ServerRow{"HeaderWithoutAColon", R"({"header":"Authorization"})", "header", "line"},
        ServerRow{"HeaderWithASecondLineThatIsNone", R"({"header":"A: b\nc"})", "header", "line"},
        ServerRow{"HeaderWithoutAName", R"({"header":": b"})", "header", "line"},
        ServerRow{"HeaderWithABlankInTheName", R"({"header":"A B: c"})", "header", "line"},
        ServerRow{"HeaderWithABlankBeforeTheColon", R"({"header":"A : c"})", "header", "line"},
        ServerRow{"HeaderWithoutAValue", R"({"header":"Host: \t"})", "header", "line"},
        ServerRow{"HeaderThatContinuesALine", R"({"header":"A: b\n c: d"})", "header", "line"},
        ServerRow{"HeaderTooLong", R"({"header":"A: )" + std::string(16 << 10, 'b') + R"("})", "header", "length"},
        ServerRow{"ParamsMissing", R"({"params":null})", "params", "missing"},
        ServerRow{"ParamsAreAnArray", R"({"params":["{access_token}"]})", "params", "type"},
        ServerRow{"ParamsAreANumber", R"({"params":1})", "params", "type"},
        ServerRow{"ParamsEmpty", R"({"params":""})", "params", "token"},
        ServerRow{"ParamsWithoutThePlaceForTheToken", R"({"params":"token={token}"})", "params", "token"},
        ServerRow{"ParamsWithTheNameInCapitals", R"({"params":"token={Access_Token}"})", "params", "token"},
        ServerRow{"ParamsObjectWithoutThePlace", R"({"params":{"token":"access_token"}})", "params", "token"},
        ServerRow{"ParamsWithNul", R"({"params":"a\u0000{access_token}"})", "params", "characters"},
        ServerRow{"ParamsTooLong", R"({"params":"{access_token})" + std::string(16 << 10, 'b') + R"("})", "params",
                  "length"},
        ServerRow{"LocalCallWithoutAVersion",
                  R"({"endpoint":"","params":"api=Example.Tokens&method=check&token={access_token}"})", "params",
                  "call"},
        ServerRow{"LocalCallOfVersionZero",
                  R"({"endpoint":"","params":"api=A&version=0&method=check&token={access_token}"})", "params", "call"},
        ServerRow{"LocalCallOfAnEncodedVersion",
                  R"({"endpoint":"","params":"api=A&version=%31&method=check&token={access_token}"})", "params",
                  "call"},
        ServerRow{"LocalCallWithoutAMethod", R"({"endpoint":"","params":"api=A&version=1&token={access_token}"})",
                  "params", "call"},
        ServerRow{"LocalCallWithoutAnApi", R"({"endpoint":"","params":"version=1&method=a&token={access_token}"})",
                  "params", "call"},
        ServerRow{"LocalCallAsAnObject",
                  R"({"endpoint":"","params":{"api":"A","version":1,"method":"a","token":"{access_token}"}})", "params",
                  "call"},
        ServerRow{"ExpectMissing", R"({"expect":null})", "expect", "missing"},
        ServerRow{"ExpectIsAText", R"({"expect":"{userName}{scope}"})", "expect", "type"},
        ServerRow{"ExpectIsAnArray", R"({"expect":["{userName}","{scope}"]})", "expect", "type"},
        ServerRow{"ExpectEmpty", R"({"expect":{}})", "expect", "names"},
        ServerRow{"ExpectWithoutAUser", R"({"expect":{"a":"{scope}"}})", "expect", "names"},
        ServerRow{"ExpectWithoutAScope", R"({"expect":{"a":"{userName}"}})", "expect", "names"},
        ServerRow{"ExpectWithAUserOfAnotherSpelling", R"({"expect":{"a":"{username}","b":"{scope}"}})", "expect",
                  "names"},
        ServerRow{"ExpectWithTextAroundTheName", R"({"expect":{"a":"x{userName}","b":"{scope}"}})", "expect", "names"},
        ServerRow{"ExpectWithTextBehindTheName", R"({"expect":{"a":"{userName}x","b":"{scope}"}})", "expect", "names"},
        ServerRow{"ExpectWithTwoNamesInOneText", R"({"expect":{"a":"{userName}{scope}","b":"{scope}"}})", "expect",
                  "names"},
        ServerRow{"ExpectInsideAnArray", R"({"expect":{"a":["{userName}"],"b":"{scope}"}})", "expect", "names"},
        ServerRow{"ExpectNestedTooDeep", Nested(31), "expect", "depth"},
        ServerRow{"ExpectWithBrokenText", "{\"expect\":{\"\xFF\":\"{userName}\",\"b\":\"{scope}\"}}", "expect",
                  "characters"},
        ServerRow{"AnUnknownMember", R"({"expected":{}})", "expected", "unknown"}),
    NameOf);

TEST_F(OAuthServers, AreNestedAsDeepAsTheyMayBe) {
    EXPECT_EQ(Set(ListOf(Changed(Nested(30)))).Error(), 0);
}

TEST_F(OAuthServers, AreRefusedAsAWholeWhereARecordIsNoObject) {
    for (const std::string record : {"null", "[]", "\"\"", "7"}) {
        EXPECT_EQ(Set(ListOf(Parse(record))).Body(),
                  R"({"error":{"code":401,"errors":{"reason":"type","record":0}},"success":false})")
            << record;
    }
}

}  // namespace
