// Sealed secrets: the key file (0600, made once, never remade behind the user's back),
// values that refuse to open when altered, moved or under another key, and the secret
// fields of a dataset (typed input sealed, the broker's byte limit, masked display,
// reported once when a value does not open).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "terminal/data/field_catalogue.h"
#include "terminal/data/sealed_secret.h"
#include "tests/support/program_folder.h"

namespace terminal {
namespace {

using corvane::test::ProgramFolder;

TEST(SealedSecret, KeyFileIsPrivateAndMadeOnce) {
  ProgramFolder folder;
  SecretSealer first(folder.file("corvane.key"));
  EXPECT_FALSE(folder.exists("corvane.key"));  // nothing made before a secret is sealed
  std::string a, b;
  ASSERT_TRUE(first.seal("mdAccountInfo", "password", "abc", &a));
  ASSERT_TRUE(first.seal("mdAccountInfo", "password", "abc", &b));
  EXPECT_NE(a, b) << "every value gets its own nonce";
  EXPECT_EQ(a.rfind("g1:", 0), 0u);

  struct stat st {};
  ASSERT_EQ(stat(folder.file("corvane.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  std::string key = folder.read_file("corvane.key");

  SecretSealer second(folder.file("corvane.key"));  // a later run
  std::string c;
  ASSERT_TRUE(second.seal("mdAccountInfo", "password", "xyz", &c));
  EXPECT_EQ(folder.read_file("corvane.key"), key);
  EXPECT_EQ(second.open("mdAccountInfo", "password", a), "abc");
  EXPECT_EQ(first.open("mdAccountInfo", "password", c), "xyz");
}

TEST(SealedSecret, AlteredMovedOrForeignValuesDoNotOpen) {
  ProgramFolder folder;
  SecretSealer sealer(folder.file("corvane.key"));
  std::string sealed;
  ASSERT_TRUE(sealer.seal("mdAccountInfo", "password", "密码123", &sealed));
  EXPECT_EQ(sealer.open("mdAccountInfo", "password", sealed), "密码123");

  SecretSealer other(folder.file("other.key"));
  std::string foreign;
  ASSERT_TRUE(other.seal("mdAccountInfo", "password", "x", &foreign));

  auto flip = [&](size_t at) {
    std::string s = sealed;
    s[at] = s[at] == 'A' ? 'B' : 'A';
    return s;
  };
  struct Case {
    const char* name;
    const char* dataset;
    const char* field;
    std::string value;
  } cases[] = {
      {"nonce altered", "mdAccountInfo", "password", flip(5)},
      {"ciphertext altered", "mdAccountInfo", "password", flip(sealed.size() / 2)},
      {"tag altered", "mdAccountInfo", "password", flip(sealed.size() - 6)},
      {"padding bits altered", "mdAccountInfo", "password", flip(sealed.size() - 3)},
      {"cut short", "mdAccountInfo", "password", sealed.substr(0, sealed.size() - 4)},
      {"another field", "mdAccountInfo", "auth1", sealed},
      {"another table", "mdAccountInfo2", "password", sealed},
      {"another key", "mdAccountInfo", "password", foreign},
      {"plain text", "mdAccountInfo", "password", "353637"},
      {"not base64", "mdAccountInfo", "password", "g1:@@@@"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(sealer.open(c.dataset, c.field, c.value, &error), std::nullopt) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

class SecretField : public ::testing::Test {
 protected:
  SecretField()
      : sealer(folder.file("corvane.key")), accounts(make_catalogue_dataset("mdAccountInfo")) {
    bind_secret_field(*accounts, "password", sealer, 40);
    sealer.set_reporter([this](const std::string& text) { reports.push_back(text); });
  }
  bool type_password(std::string_view text, std::string* error = nullptr) {
    accounts->append();
    accounts->set_value("accno", "1001");
    bool ok = accounts->set_text(accounts->field_index("password"), text, error);
    if (ok)
      accounts->post();
    else
      accounts->cancel();
    return ok;
  }
  ProgramFolder folder;
  SecretSealer sealer;
  std::unique_ptr<Dataset> accounts;
  std::vector<std::string> reports;
};

TEST_F(SecretField, TypedSecretIsSealedAndOneLongerThanTheBrokerFieldRefused) {
  struct Case {
    std::string typed;
    bool accepted;
  } cases[] = {
      {std::string(40, 'p'), true},   // the catalogue's 30 does not bind a sealed value
      {std::string(41, 'p'), false},  // the broker's password field holds 40 bytes
      {"密码密码密码密码密码密码密码密码密码密码", true},  // 20 characters, 40 bytes in GBK
      {"密码密码密码密码密码密码密码密码密码密码x", false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(type_password(c.typed, &error), c.accepted) << c.typed;
    EXPECT_EQ(error.find("40") != std::string::npos, !c.accepted) << error;
    if (c.accepted) {
      EXPECT_TRUE(is_sealed(accounts->as_string("password")));
      EXPECT_EQ(secret_value(*accounts, "password", sealer), c.typed);
      accounts->remove();
    }
  }
  EXPECT_EQ(accounts->record_count(), 0);
  // Without its sealer a secret field takes no typed text at all.
  auto unbound = make_catalogue_dataset("mdAccountInfo2");
  unbound->append();
  std::string error;
  EXPECT_FALSE(unbound->set_text(unbound->field_index("auth1"), "code", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(is_null(unbound->value("auth1")));
  // Code's assignment is not typed input: it stores what it is given.
  accounts->append();
  accounts->set_value("password", "g1:stored");
  EXPECT_EQ(accounts->as_string("password"), "g1:stored");
}

TEST_F(SecretField, AMissingKeyIsReportedOnceAndTheRowsStay) {
  ASSERT_TRUE(type_password("secret"));
  ASSERT_TRUE(std::remove(folder.file("corvane.key").c_str()) == 0);
  SecretSealer later(folder.file("corvane.key"));  // the next run, its key gone
  later.set_reporter([this](const std::string& text) { reports.push_back(text); });
  bind_secret_field(*accounts, "password", later, 40);

  int f = accounts->field_index("password");
  EXPECT_EQ(accounts->display_text(f), "");
  EXPECT_EQ(accounts->display_text_at(0, f), "");
  EXPECT_EQ(secret_value(*accounts, "password", later), std::nullopt);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("corvane.key"), std::string::npos) << reports[0];
  EXPECT_EQ(accounts->record_count(), 1);
  EXPECT_TRUE(is_sealed(accounts->as_string("password")));
  EXPECT_FALSE(folder.exists("corvane.key")) << "opening never makes a key";

  // A password typed anew makes a new key; the row then opens again.
  accounts->edit();
  ASSERT_TRUE(accounts->set_text(f, "again"));
  accounts->post();
  EXPECT_EQ(secret_value(*accounts, "password", later), "again");
  EXPECT_EQ(accounts->display_text(f), "******");
}

}  // namespace
}  // namespace terminal
