// The extractors that read web replies: JSON values found by substring, the
// object and array scans, OPML attributes and query encoding, each with the
// matching rules the station readers depend on.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "online/text_extract.h"
#include "online/url_encode.h"
#include "tests/support/finishes_within.h"

namespace {

TEST(JsonValues, IntegersStringsAndRawValuesAsTheSubstringRulesFindThem) {
    struct IntCase {
        const wchar_t* json;
        const wchar_t* key;
        int expected;
    } ints[] = {
        {LR"({"bitrate":128})", L"bitrate", 128},
        {LR"({"bitrate": 128})", L"bitrate", 128},
        {LR"({"bitrate":	 -64,"x":1})", L"bitrate", -64},
        {LR"({"bitrate" :128})", L"bitrate", 128},            // a blank before the colon
        {L"{\"bitrate\":\r\n  128}", L"bitrate", 128},        // a line break after it
        {LR"({"tag":"bitrate","bitrate": 64})", L"bitrate", 64},  // the key as a value is no key
        {LR"({"bitrate":"128"})", L"bitrate", 0},  // a quoted number
        {LR"({"rate":128})", L"bitrate", 0},
        {LR"({"o":{"n":1},"n":2})", L"n", 1},      // the nested value comes first
        {LR"({"n":99999999999})", L"n", INT_MAX},
        {LR"({"n":-99999999999})", L"n", INT_MIN},
        {LR"("n":)", L"n", 0},
        {LR"(n)", L"bitrate", 0},                   // shorter than the pattern
    };
    for (const IntCase& c : ints) EXPECT_EQ(JsonGetInt(c.json, c.key), c.expected) << c.json;

    struct TextCase {
        const wchar_t* json;
        const wchar_t* key;
        const wchar_t* string;  // JsonGetString
        const wchar_t* value;   // JsonGetValue
    } texts[] = {
        {LR"({"name":"Jazz FM","id":1})", L"name", L"Jazz FM", L"Jazz FM"},
        {LR"({"name": "Jazz FM"})", L"name", L"Jazz FM", L"Jazz FM"},  // blanks as JSON allows them
        {LR"({"name" : "Jazz FM"})", L"name", L"Jazz FM", L"Jazz FM"},
        {L"{\"name\":\r\n\t\"Jazz FM\"}", L"name", L"Jazz FM", L"Jazz FM"},
        {LR"({"kind":"name","name": "X"})", L"name", L"X", L"X"},  // the key as a value is no key
        {LR"({"id": 5, "o": {"id": "abc"}})", L"id", L"abc", L"5"},  // the first string, the first value
        {LR"({"name" "x"})", L"name", L"", L""},                    // no colon
        {LR"({"name":""})", L"name", L"", L""},
        {LR"({"name":"say \"hi\" now"})", L"name", LR"(say \"hi\" now)", LR"(say \"hi\" now)"},
        {LR"({"name":"x\\","id":2})", L"name", LR"(x\\)", LR"(x\\)"},  // ends in an escaped backslash
        {LR"({"name":"a\\\"b"})", L"name", LR"(a\\\"b)", LR"(a\\\"b)"},
        {LR"({"name":"\u00e9t\u00e9"})", L"name", LR"(\u00e9t\u00e9)", LR"(\u00e9t\u00e9)"},
        {LR"({"name":"cut off)", L"name", L"cut off", L"cut off"},
        {LR"({"id":1234 })", L"id", L"", L"1234 "},  // the blank before the brace stays
        {LR"({"id":true,"x":2})", L"id", L"", L"true"},
        {LR"([{"id":7]])", L"id", L"", L"7"},
        {LR"({"id":12)", L"id", L"", L"12"},
        {LR"({"id":  )", L"id", L"", L""},
        {LR"({"a":{"name":"inner"},"name":"outer"})", L"name", L"inner", L"inner"},
        {LR"({"other":"x"})", L"name", L"", L""},
    };
    for (const TextCase& c : texts) {
        EXPECT_EQ(JsonGetString(c.json, c.key), c.string) << c.json;
        EXPECT_EQ(JsonGetValue(c.json, c.key), c.value) << c.json;
    }
}

// A million places where the key stands as a value, each followed by blanks:
// the search looks at each once.
TEST(JsonValues, KeysAsValuesAndBlanksAreWalkedOnce) {
    std::wstring json = L"[";
    for (int i = 0; i < 1000000; ++i) json += L"\"name\"    ,";
    json += L"{\"name\" :  \"last\"}]";
    auto found = std::make_shared<std::wstring>();
    EXPECT_TRUE(testing_support::FinishesWithin(20000, [json, found] {
        *found = JsonGetString(json, L"name") + L"|" + JsonGetValue(json, L"name") + L"|" +
                 std::to_wstring(JsonGetInt(json, L"name"));
    }));
    EXPECT_EQ(*found, L"last|last|0");
}

std::vector<std::wstring> Objects(const std::wstring& json) {
    std::vector<std::wstring> out;
    ForEachJsonObject(json, [&](std::wstring_view object) { out.emplace_back(object); });
    return out;
}

TEST(JsonScans, ObjectsOfAnArrayAndTheArrayAroundThem) {
    struct Case {
        const wchar_t* json;
        std::vector<std::wstring> objects;
    } cases[] = {
        {LR"([{"a":1},{"b":2}])", {LR"({"a":1})", LR"({"b":2})"}},
        {LR"([{"a":"}{"},{"b":2}])", {LR"({"a":"}{"})", LR"({"b":2})"}},     // braces inside strings
        {LR"([{"a":"x\"}"}])", {LR"({"a":"x\"}"})"}},                          // an escaped quote
        {LR"([{"a":"x\\"},{"b":"y"}])", {LR"({"a":"x\\"})", LR"({"b":"y"})"}},  // an escaped backslash
        {LR"([{"a":{"b":{"c":1}}},{"d":2}])", {LR"({"a":{"b":{"c":1}}})", LR"({"d":2})"}},
        {LR"([{"a":1},{"b":2},{"c":)", {LR"({"a":1})", LR"({"b":2})"}},       // the last one cut off
        {LR"({"open":{"never":1})", {}},
        {L"no objects at all", {}},
        {L"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Objects(c.json), c.objects) << c.json;

    struct ArrayCase {
        const wchar_t* json;
        const wchar_t* expected;  // from the first '['
    } arrays[] = {
        {LR"({"hits":[{"a":[1,2]},{"b":"]"}],"x":[3]})", LR"([{"a":[1,2]},{"b":"]"}])"},
        {LR"({"hits":[{"a":1},{"b")", LR"([{"a":1},{"b")"},  // never closes: to the end
        {LR"({"hits":[]})", L"[]"},
        {LR"({"hits":[{"a":"x\\"},{"b":"]"}],"x":[3]})", LR"([{"a":"x\\"},{"b":"]"}])"},
        {L"[", L"["},
    };
    for (const ArrayCase& c : arrays) {
        const std::wstring json = c.json;
        EXPECT_EQ(std::wstring(JsonArrayText(json, json.find(L'['))), c.expected) << c.json;
    }
    EXPECT_EQ(JsonArrayText(LR"({"hits":[]})", 0), L"");  // not at a bracket
    EXPECT_EQ(JsonArrayText(L"[]", 9), L"");
}

TEST(OpmlAttributes, NamesMatchOnlyWhereAnAttributeBegins) {
    const std::wstring element = LR"(<outline type="audio" subtext="Sub" text="Main" URL="http://h/x?a=1&amp;b=2" empty="" />)";
    struct Case {
        const wchar_t* element;
        const wchar_t* name;
        const wchar_t* expected;
    } cases[] = {
        {element.c_str(), L"text", L"Main"},
        {element.c_str(), L"subtext", L"Sub"},
        {element.c_str(), L"URL", L"http://h/x?a=1&amp;b=2"},  // entities stay
        {element.c_str(), L"url", L""},                        // case counts
        {element.c_str(), L"empty", L""},
        {element.c_str(), L"bitrate", L""},
        {LR"(text="first" text="second")", L"text", L"first"},  // at the very start
        {L"<outline\ttext=\"tab\"/>", L"text", L"tab"},
        {L"<outline text='single'/>", L"text", L""},
        {L"<outline text=\"never closed", L"text", L""},
        {L"<outline text=\"", L"text", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(OpmlAttribute(c.element, c.name), c.expected) << c.element << " " << c.name;
}

TEST(QueryValues, UnreservedCharactersStayAndEverythingElseGoesAsUtf8Escapes) {
    struct Case {
        std::wstring value;
        const wchar_t* expected;
    } cases[] = {
        {L"jazz & blues \u00e9", L"jazz+%26+blues+%C3%A9"},
        {L"AZaz09-._~", L"AZaz09-._~"},
        {L"a/b?c=d#e%", L"a%2Fb%3Fc%3Dd%23e%25"},
        {L"\u20ac", L"%E2%82%AC"},
        {std::wstring(L"\U0001F3B5"), L"%F0%9F%8E%B5"},  // one character of two units
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x", L"%EF%BF%BDx"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncodeQuery(c.value), c.expected) << c.expected;
}

}  // namespace
