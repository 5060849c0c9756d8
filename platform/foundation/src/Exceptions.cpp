#include <foundation/core/except/IException.hpp>

#include <fl/i18n/convert.hpp>

#include <atomic>

namespace foundation::core::except {

namespace {
std::atomic<std::uint64_t> g_errorIdRequests{0};

// Renders one argument for the message text: numbers as decimals, texts in double quotes.
void appendArgument(std::u16string& out, MsgArgument const& argument) {
    switch (argument.index()) {
    case 0: {
        std::string const digits = std::to_string(std::get<0>(argument));
        out.append(digits.begin(), digits.end());
        break;
    }
    case 1:
        out += u'"';
        out += fl::i18n::to_ustring(std::get<1>(argument));
        out += u'"';
        break;
    default:
        out += u'"';
        out += std::get<2>(argument);
        out += u'"';
        break;
    }
}
} // namespace

IException::~IException() noexcept = default;

char const* IException::what() const noexcept {
    if (m_what.empty()) {
        try {
            m_what = fl::i18n::ustring_to_utf8(ToUstringImpl());
        } catch (...) {
            return "exception whose text cannot be shown";
        }
    }
    return m_what.c_str();
}

std::u16string IException::convert_str(std::u16string const& text) const {
    return text;
}

std::u16string IException::convert_str(std::string const& text) const {
    return fl::i18n::to_ustring(text);
}

std::u16string IUserException::convert_str(std::u16string const& text) const {
    return text;
}

std::u16string IUserException::convert_str(std::string const& text) const {
    return fl::i18n::to_ustring(text);
}

std::u16string IUserException::ToUstringImpl() const {
    if (auto const* withId = dynamic_cast<IMsgIDException const*>(this))
        return withId->GetUnicodeMessageTxt();
    return u"user error";
}

std::string IMsgIDException::record_message(std::string_view catalog, std::string_view key,
                                            std::vector<MsgArgument> const& arguments) const {
    ++g_errorIdRequests;
    m_catalog.assign(catalog);
    m_key.assign(key);
    m_arguments = arguments;
    std::string id;
    id.reserve(catalog.size() + key.size() + 1);
    id.append(catalog).append(":").append(key);
    return id;
}

// "<catalog>:<key>" followed by the arguments in parentheses, when there are any.
std::u16string IMsgIDException::GetUnicodeMessageTxt() const {
    std::u16string text = convert_str(m_catalog);
    text += u':';
    text += convert_str(m_key);
    if (!m_arguments.empty()) {
        text += u'(';
        for (std::size_t i = 0; i < m_arguments.size(); ++i) {
            if (i != 0)
                text += u", ";
            appendArgument(text, m_arguments[i]);
        }
        text += u')';
    }
    return text;
}

std::uint64_t hooks::error_id_requests() noexcept {
    return g_errorIdRequests.load();
}

} // namespace foundation::core::except
