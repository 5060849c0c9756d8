/*
 * Raises messages and checks what arrives at the catch: the identifier's catalog, key and typed
 * arguments, and that they stay the same through clone() and rethrow(). A case struct ties a
 * message type to a way of building it, a way of raising it and the identifier expected, and one
 * typed test body runs over the list of cases. The remaining tests cover initial argument values,
 * where a name ends, the text of what(), a host handler that returns, and the out-of-memory
 * exception. The handler test records into two globals and restores the previous handler at its
 * end.
 */
#include <kobs/Errors.hpp>
#include <velm/Errors.hpp>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using foundation::core::except::Exception;
using foundation::core::except::IMsgIDException;
using resource_core::BaseMsgID;
using Argument = BaseMsgID::Argument;
namespace messages = velm::messages;
namespace hooks = foundation::core::except::hooks;
using component_KORVA::catalog_class::key_InvalidHandle;

// One way of raising a message and what its identifier must hold afterwards.
template <class Message>
struct RaisedBy {
    using K = Message;
    static void raise(K const& message) { velm::reportException(message); }
    static constexpr char const* catalog = "velm:messages";
};

// Name is used twice, as the message type and, stringified, as the expected key, so InvalidValue
// yields InvalidValueCase with key "InvalidValue". make() returns {}, so this fits messages that
// can be built without arguments.
#define SDL_PLAIN_CASE(Name)                                                                                 \
    struct Name##Case : RaisedBy<messages::Name> {                                                           \
        static K make() { return {}; }                                                                       \
        static constexpr char const* key = #Name;                                                            \
        static std::vector<Argument> arguments() { return {}; }                                              \
    };
SDL_PLAIN_CASE(InvalidValue)
SDL_PLAIN_CASE(CannotModifyProxy)
SDL_PLAIN_CASE(CannotAddSecondObject)
SDL_PLAIN_CASE(CannotAddNonExistentObject)
SDL_PLAIN_CASE(CannotCreateCrossModelAssociation)
SDL_PLAIN_CASE(CannotCreateWithoutModel)
SDL_PLAIN_CASE(ModelIsFrozen)
SDL_PLAIN_CASE(CannotCreateCircularContainment)
SDL_PLAIN_CASE(TransactionOrder)
#undef SDL_PLAIN_CASE

struct NoSuchTypeCase : RaisedBy<messages::NoSuchType> {
    static K make() { return K(u"UInteger64"); }
    static constexpr char const* key = "NoSuchType";
    static std::vector<Argument> arguments() { return {Argument(std::u16string(u"UInteger64"))}; }
};

// This case and the next raise the same message from a UTF-16 and from a narrow string. The
// expected arguments differ in the variant alternative, so a constructor that converted one form
// to the other would fail.
struct CastFromValueCase : RaisedBy<messages::CannotCastIncompatibleTypes> {
    static K make() { return K(std::u16string(u"sequencediagram.lang.syntax.Lifeline")); }
    static constexpr char const* key = "CannotCastIncompatibleTypes";
    static std::vector<Argument> arguments() {
        return {Argument(std::u16string(u"sequencediagram.lang.syntax.Lifeline"))};
    }
};

struct CastFromScriptingCase : RaisedBy<messages::CannotCastIncompatibleTypes> {
    static K make() { return K(std::string("sequencediagram.lang.syntax.TriggerType")); }
    static constexpr char const* key = "CannotCastIncompatibleTypes";
    static std::vector<Argument> arguments() {
        return {Argument(std::string("sequencediagram.lang.syntax.TriggerType"))};
    }
};

// Both arguments are strings, so their order matters: the identifier must list them as the
// constructor received them, Message before Lifeline.
struct AddIncompatibleCase : RaisedBy<messages::CannotAddIncompatibleTypes> {
    static K make() {
        return K(u"sequencediagram.lang.syntax.Message", u"sequencediagram.lang.syntax.Lifeline");
    }
    static constexpr char const* key = "CannotAddIncompatibleTypes";
    static std::vector<Argument> arguments() {
        return {Argument(std::u16string(u"sequencediagram.lang.syntax.Message")),
                Argument(std::u16string(u"sequencediagram.lang.syntax.Lifeline"))};
    }
};

struct DuplicateElementIdCase : RaisedBy<messages::DuplicateElementId> {
    static K make() { return K("7e5e0000-0000-3000-8000-000000000001"); }
    static constexpr char const* key = "DuplicateElementId";
    static std::vector<Argument> arguments() {
        return {Argument(std::string("7e5e0000-0000-3000-8000-000000000001"))};
    }
};

// Does not derive from RaisedBy because both things that base supplies differ here: the message
// goes through kvaErrMsgId, and the catalog is "KORVA:class".
struct InvalidHandleCase {
    using K = key_InvalidHandle;
    static K make() { return {}; }
    static void raise(K const& message) { kvaErrMsgId(message); }
    static constexpr char const* catalog = "KORVA:class";
    static constexpr char const* key = "InvalidHandle";
    static std::vector<Argument> arguments() { return {}; }
};

template <class Case>
class RaisedMessage : public ::testing::Test {};

using Cases =
    ::testing::Types<InvalidValueCase, CannotModifyProxyCase, CannotAddSecondObjectCase,
                     CannotAddNonExistentObjectCase, CannotCreateCrossModelAssociationCase,
                     CannotCreateWithoutModelCase, NoSuchTypeCase, CastFromValueCase, CastFromScriptingCase,
                     AddIncompatibleCase, ModelIsFrozenCase, CannotCreateCircularContainmentCase,
                     TransactionOrderCase, DuplicateElementIdCase, InvalidHandleCase>;
TYPED_TEST_SUITE(RaisedMessage, Cases);

template <class Case>
void expectIdentifier(BaseMsgID const& id) {
    EXPECT_EQ(id.catalog(), Case::catalog);
    EXPECT_EQ(id.key(), Case::key);
    // Variant equality compares the alternative as well as the value.
    EXPECT_EQ(id.arguments(), Case::arguments());
}

TYPED_TEST(RaisedMessage, IdentifierSurvivesCopiesCloneAndRethrow) {
    using Case = TypeParam;
    using E = Exception<typename Case::K, std::exception, void>;
    // The counter runs on across tests, so its value is taken here and just the difference is
    // checked below.
    auto const before = hooks::error_id_requests();
    try {
        Case::raise(Case::make());
        FAIL() << "the raising function returned";
    } catch (E const& e) {
        expectIdentifier<Case>(e.GetBaseMsgIDObj());
        std::string const id = e.GetID();
        // For NoSuchTypeCase this is "velm:messages" + ":" + "NoSuchType"; the arguments are not
        // part of the ID.
        EXPECT_EQ(id, std::string(Case::catalog) + ":" + Case::key);
        // One request covers raising and the GetID() call together; the check does not fix which
        // of the two made it.
        EXPECT_EQ(hooks::error_id_requests(), before + 1);

        // The throw site is left empty.
        EXPECT_EQ(boost::get_error_info<boost::throw_line>(e), nullptr);
        EXPECT_EQ(boost::get_error_info<boost::throw_file>(e), nullptr);
        EXPECT_EQ(boost::get_error_info<boost::throw_function>(e), nullptr);

        // The exception offers what() through two bases. Both views must give the same text, and
        // that text must contain the key.
        std::exception const& asStd = e;
        IMsgIDException const& asMsgId = e;
        EXPECT_STREQ(asStd.what(), asMsgId.what());
        EXPECT_NE(std::string(asStd.what()).find(Case::key), std::string::npos);

        // The caller owns what clone() returns. The cast back to E proves that the clone has the
        // full exception type and not just one of its bases.
        std::unique_ptr<boost::exception_detail::clone_base const> copy(e.clone());
        auto const* cloned = dynamic_cast<E const*>(copy.get());
        ASSERT_NE(cloned, nullptr);
        expectIdentifier<Case>(cloned->GetBaseMsgIDObj());
        EXPECT_EQ(cloned->GetID(), id);
        try {
            cloned->rethrow();
            FAIL() << "rethrow returned";
        } catch (E const& again) {
            expectIdentifier<Case>(again.GetBaseMsgIDObj());
            EXPECT_EQ(again.GetID(), id);
            EXPECT_STREQ(again.what(), asStd.what());
        }
        // GetID() has by now also been called on the clone and on the rethrown copy. The count is
        // still one above the start, so copies carry the identifier with them.
        EXPECT_EQ(hooks::error_id_requests(), before + 1) << "a copy computed its identifier again";
    }
}

TEST(BaseMsgID, ArgumentsStartAsIntegerZero) {
    // The third constructor argument is the number of arguments. With 0 the vector must not even
    // reserve memory; with 1 it holds one element, the variant's first alternative with value 0.
    BaseMsgID const none("velm:messages", "InvalidValue", 0);
    EXPECT_TRUE(none.arguments().empty());
    EXPECT_EQ(none.arguments().capacity(), 0u);

    BaseMsgID const one("velm:messages", "NoSuchType", 1);
    ASSERT_EQ(one.arguments().size(), 1u);
    EXPECT_EQ(one.arguments()[0], Argument(std::in_place_index<0>, 0L));
}

TEST(NoSuchType, NameEndsAtTheFirstNul) {
    messages::NoSuchType const plain(u"UInteger64");
    ASSERT_EQ(plain.arguments().size(), 1u);
    EXPECT_EQ(std::get<std::u16string>(plain.arguments()[0]).size(), 10u);

    // The constructor takes a bare pointer and stops at the first NUL: of the units a, b, NUL, c,
    // d, NUL it keeps "ab".
    char16_t const embedded[6] = {u'a', u'b', u'\0', u'c', u'd', u'\0'};
    EXPECT_EQ(std::get<std::u16string>(messages::NoSuchType(embedded).arguments()[0]), u"ab");
}

TEST(Messages, TextShowsTheArgumentsUnconverted) {
    try {
        velm::reportException(messages::NoSuchType(u"UInteger64"));
    } catch (std::exception const& e) {
        EXPECT_STREQ(e.what(), "velm:messages:NoSuchType(\"UInteger64\")");
    }
    // A text that is not valid UTF-16 still leaves by its exception; only its text is withheld.
    std::u16string const broken(1, char16_t(0xD800));
    try {
        velm::reportException(messages::CannotCastIncompatibleTypes(broken));
    } catch (Exception<messages::CannotCastIncompatibleTypes, std::exception, void> const& e) {
        // The argument must keep the lone surrogate unchanged. For what() the check asks just for
        // some text, so its wording is left open.
        EXPECT_EQ(std::get<std::u16string>(e.GetBaseMsgIDObj().arguments()[0]), broken);
        EXPECT_NE(std::string(e.what()), "");
    }
}

int g_hostCalls = 0;
std::string g_hostCatalog;
// Returns normally, which is the situation the test below needs. The cast to a reference would
// throw std::bad_cast if the error carried no message identifier.
void returningHost(foundation::core::except::IUserException const& error) {
    ++g_hostCalls;
    g_hostCatalog = dynamic_cast<IMsgIDException const&>(error).GetBaseMsgIDObj().catalog();
}

TEST(KvaErrMsgId, ThrowsEvenWhenTheHostReturns) {
    auto const previous = matrix::detail::set_legacy_kva_error_handler(&returningHost);
    g_hostCalls = 0;
    try {
        kvaErrMsgId(key_InvalidHandle());
        // ADD_FAILURE records the failure and goes on. FAIL would return from the test here and
        // leave returningHost installed for the tests that follow.
        ADD_FAILURE() << "kvaErrMsgId returned";
    } catch (Exception<key_InvalidHandle, std::exception, void> const& e) {
        expectIdentifier<InvalidHandleCase>(e.GetBaseMsgIDObj());
    }
    matrix::detail::set_legacy_kva_error_handler(previous);
    EXPECT_EQ(g_hostCalls, 1);
    EXPECT_EQ(g_hostCatalog, "KORVA:class");
}

TEST(OutOfMemory, IsAStdBadAllocThatClones) {
    try {
        throw foundation::core::except::bad_alloc();
    } catch (std::bad_alloc const& e) {
        EXPECT_STREQ(e.what(), "std::bad_alloc");
        // A cross-cast from the std::bad_alloc view to the cloning interface; it throws
        // std::bad_cast if the thrown object does not implement both.
        auto const& cloneable = dynamic_cast<boost::exception_detail::clone_base const&>(e);
        std::unique_ptr<boost::exception_detail::clone_base const> copy(cloneable.clone());
        EXPECT_THROW(copy->rethrow(), std::bad_alloc);
    }
}

} // namespace
