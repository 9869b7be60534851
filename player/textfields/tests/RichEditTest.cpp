// The text-field engine: construction from DefineEditText records, node-less fields made
// with a format, the variable binding, and placed fields.
#include "player/movie/tests/TimelineFixture.h"

#include "player/core/CString.h"
#include "player/core/HashTable.h"
#include "player/core/SParser.h"
#include "player/host/PlayerServices.h"
#include "player/movie/CharacterLife.h"
#include "player/objects/ScriptObject.h"
#include "player/core/StringRep16.h"
#include "player/objects/ScriptStandIns.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldHost.h"
#include "tools/swfgen/Tags.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

using render::SRECT;

class RichEditTest : public test::TimelineFixture {
protected:
    ~RichEditTest() override
    {
        for (SCharacter* record : m_records)
            Gelmo::systemFree(record);
    }

    RichEditTest()
    {
        // The table the player's construction makes, which a bare test player lacks.
        if (!player().services().m_editTexts)
            player().services().m_editTexts = std::make_unique<EditTextTable>(15);
    }

    ScriptPlayer* movieOfVersion(int32_t version, bool script3 = false)
    {
        auto* movie = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                               ScriptPlayer(&player()));
        movie->swfVersion = version;
        movie->actionScript3 = script3;
        return movie;
    }

    // A character record of the DefineEditText tag body (after its id and rectangle, as
    // the movie keeps it), cut to `keep` bytes of that rest when `keep` is not negative.
    SCharacter* recordOf(const swfgen::Tag& tag, ScriptPlayer* movie, int32_t keepBytes = -1)
    {
        const std::vector<uint8_t>& body = m_bodies.emplace_back(tag.body);
        SParser reader;
        reader.attach(body.data(), 0, static_cast<int32_t>(body.size()), body.size());
        reader.getWord();
        SCharacter* const record = allocCharacter(3, nullptr);
        m_records.push_back(record);
        record->type = CharacterType::EditText;
        reader.getRect(record->bounds);
        record->data = body.data() + reader.pos();
        const int32_t rest = static_cast<int32_t>(body.size()) - reader.pos();
        record->length = keepBytes >= 0 && keepBytes < rest ? keepBytes : rest;
        record->movie = movie;
        return record;
    }
    SObject* nodeOf(SCharacter* record)
    {
        auto* node = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        node->setCharacter(record);
        return node;
    }
    RichEdit* engineOf(SObject* node) { return static_cast<RichEdit*>(node->createRichEdit()); }

    static swfgen::tags::EditText field(const std::function<void(swfgen::tags::EditText&)>& fill)
    {
        swfgen::tags::EditText text;
        text.bounds = {0, 2000, 0, 400};
        text.readOnly = false;
        text.noSelect = false;
        text.useOutlines = false;
        fill(text);
        return text;
    }

    // The fields bound to `path`, first to last.
    std::vector<RichEdit*> boundTo(const char* path)
    {
        std::vector<RichEdit*> fields;
        HashTable::Word value = 0;
        if (VarHashTable* table = player().editTextTable(); table && table->lookup(path, &value)) {
            for (auto* field = reinterpret_cast<RichEdit*>(value); field; field = field->nextBound())
                fields.push_back(field);
        }
        return fields;
    }

    // The field's text with LF line ends.
    static std::string textOf(RichEdit* engine)
    {
        char* const text = engine->getPlainText(0, engine->m_textLength, "\n");
        std::string copy = text ? text : "";
        freeCString(text);
        return copy;
    }
    // The text of the variable `name` seen from `timeline`; "(none)" when it is unset.
    std::string variableOf(ScriptThread* timeline, const char* name)
    {
        char* const text = player().scriptLookup().getVariableStringByName(timeline, name);
        std::string copy = text ? text : "(none)";
        freeCString(text);
        return copy;
    }
    void setVariable(ScriptObject* object, const char* name, const char* text)
    {
        ScriptAtom key;
        player().scriptNames().makeName(key, name);
        ScriptAtom value;
        value.setCString(player(), text, 8);
        object->setMember(key, value);
    }

    std::deque<std::vector<uint8_t>> m_bodies;
    std::vector<SCharacter*> m_records;
};

TEST_F(RichEditTest, ConstructionReadsTheRecord)
{
    using swfgen::tags::EditText;
    struct Case {
        const char* name;
        EditText text;
        uint32_t flags;
        std::function<void(const RichEdit&)> check;
    };
    const Case cases[] = {
        {"border only", field([](EditText& t) { t.border = true; }), 0x800 | 0x200000,
         [](const RichEdit& e) { EXPECT_EQ(e.m_autoSize, 0); }},
        {"auto-size", field([](EditText& t) { t.autoSize = true; }), 0x4000,
         [](const RichEdit& e) { EXPECT_EQ(e.m_autoSize, 1) << "left, the only mode a record gives"; }},
        {"layout", field([](EditText& t) {
             t.align = 2;
             t.leftMargin = 40;
             t.rightMargin = 60;
             t.indent = 20;
             t.leading = -10;
         }),
         0x2000,
         [](const RichEdit& e) {
             EXPECT_EQ(e.m_defaultParaFormat.m_align, 2);
             EXPECT_EQ(e.m_defaultParaFormat.m_leftMargin, 40);
             EXPECT_EQ(e.m_defaultParaFormat.m_rightMargin, 60);
             EXPECT_EQ(e.m_defaultParaFormat.m_indent, 20);
             EXPECT_EQ(e.m_defaultParaFormat.m_leading, -10);
         }},
        {"html layout", field([](EditText& t) {
             t.html = true;
             t.align = 1;
             t.leftMargin = 40;
         }),
         0x2000 | 0x200,
         [](const RichEdit& e) {
             EXPECT_EQ(e.m_defaultParaFormat.m_align, 0) << "an HTML field keeps its alignment from the text";
             EXPECT_EQ(e.m_defaultParaFormat.m_leftMargin, 40);
         }},
        {"font, colour, length, name and text", field([](EditText& t) {
             t.fontId = 7;
             t.textColor = swfgen::Rgba{1, 2, 3, 4};
             t.maxLength = 25;
             t.variableName = "score";
             t.initialText = "hello";
         }),
         0x1 | 0x4 | 0x2 | 0x80,
         [](const RichEdit& e) {
             EXPECT_EQ(e.m_maxChars, 25);
             EXPECT_STREQ(e.variableName(), "score");
             EXPECT_STREQ(e.initialText(), "hello");
         }},
        {"flags of the first byte", field([](EditText& t) {
             t.wordWrap = t.multiline = t.password = t.readOnly = true;
             t.noSelect = t.wasStatic = t.useOutlines = true;
         }),
         0x40 | 0x20 | 0x10 | 0x8 | 0x1000 | 0x400 | 0x100,
         [](const RichEdit& e) {
             EXPECT_EQ(e.m_maxChars, 0);
             EXPECT_EQ(e.initialText(), nullptr);
         }},
    };
    ScriptPlayer* const movie = movieOfVersion(8);
    for (const Case& c : cases) {
        RichEdit* const engine = engineOf(nodeOf(recordOf(swfgen::tags::defineEditText(3, c.text), movie)));
        ASSERT_NE(engine, nullptr) << c.name;
        EXPECT_EQ(engine->m_editFlags, c.flags) << c.name;
        c.check(*engine);
        const SRECT bounds{0, 2000, 0, 400};
        EXPECT_EQ(std::memcmp(&engine->m_bounds, &bounds, sizeof bounds), 0) << c.name;
        EXPECT_EQ(std::memcmp(&engine->m_textRect, &bounds, sizeof bounds), 0) << c.name;
        for (int32_t edge : {engine->m_nativeEditorRect.xmin, engine->m_nativeEditorRect.xmax,
                             engine->m_nativeEditorRect.ymin, engine->m_nativeEditorRect.ymax})
            EXPECT_EQ(edge, 0x7FFFFFF) << c.name;
        EXPECT_EQ(engine->m_borderColor.argb, 0xFF000000u) << c.name;
        EXPECT_EQ(engine->m_backgroundColor.argb, 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(engine->m_textWidthCache, -1) << c.name;
        EXPECT_TRUE(engine->m_deviceScaled) << c.name;
    }
}

TEST_F(RichEditTest, ARecordCutShortReadsZerosAndAFieldWithoutDataIsEmpty)
{
    using swfgen::tags::EditText;
    ScriptPlayer* const movie = movieOfVersion(8);
    const swfgen::Tag tag = swfgen::tags::defineEditText(3, field([](EditText& t) {
        t.align = 3;
        t.leftMargin = 0x1234;
        t.variableName = "cut";
        t.initialText = "never read";
    }));
    // The flags, the alignment and the first byte of the left margin.
    RichEdit* const cut = engineOf(nodeOf(recordOf(tag, movie, 4)));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->m_editFlags, 0x2000u | 0x80u);
    EXPECT_EQ(cut->m_defaultParaFormat.m_align, 3);
    EXPECT_EQ(cut->m_defaultParaFormat.m_leftMargin, 0) << "a field cut in two reads 0";
    EXPECT_EQ(cut->m_defaultParaFormat.m_leading, 0);
    EXPECT_EQ(cut->variableName(), nullptr);
    EXPECT_EQ(cut->initialText(), nullptr);
    EXPECT_STREQ(cut->variablePath(), "");

    SCharacter* const bare = allocCharacter(4, nullptr);
    m_records.push_back(bare);
    bare->type = CharacterType::EditText;
    RichEdit* const empty = engineOf(nodeOf(bare));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_editFlags, 0u);
    const SRECT zero{};
    EXPECT_EQ(std::memcmp(&empty->m_bounds, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&empty->m_textRect, &zero, sizeof zero), 0);
    EXPECT_EQ(empty->getSwfVersion(), 10) << "no movie: the version the cache starts from";
}

TEST_F(RichEditTest, ANodeLessFieldTakesOutlinesFromAnEmbeddedFontAndItsScaleFromTheVersion)
{
    ScriptPlayer* const movie = loadFile(TARMO_FIELDS_MOVIE);
    ASSERT_EQ(movie->buildFrame(0), 0) << "the definitions are read";
    struct Case {
        const char* font;
        int32_t version;
        uint32_t flags;
        bool floatForm;
    };
    const Case cases[] = {
        {"sans", 8, 0x100, true}, {"unknown", 8, 0, true}, {"sans", 7, 0x100, false}, {"unknown", 6, 0, false}};
    for (const Case& c : cases) {
        player().version().setRootSwfVersion(c.version);
        CTECharFormat format;
        format.init(c.font, -240, 0, render::SRGB{0xff102030}, c.version);
        auto* engine = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(movie, &format));
        const std::string name = std::string(c.font) + " at " + std::to_string(c.version);
        EXPECT_EQ(engine->m_editFlags, c.flags) << name;
        EXPECT_EQ(engine->getSwfVersion(), c.version) << name;
        EXPECT_TRUE(engine->m_defaultFormat.equals(format)) << name;
        EXPECT_TRUE(engine->m_savedDefaultFormat.equals(format)) << name;
        EXPECT_EQ(engine->m_displayNode.value(), nullptr) << name;
        // A 12-pixel device font through the twips-to-pixels scale of each form.
        EXPECT_FLOAT_EQ(computeDeviceFontSize(format, engine), c.floatForm ? 12.0f : 11.0f) << name;
        if (c.floatForm) {
            ASSERT_EQ(engine->m_toPixels.flags, render::MATRIX::kFloatForm) << name;
            EXPECT_FLOAT_EQ(engine->m_toPixels._fp.a, 0.05f) << name;
            EXPECT_FLOAT_EQ(engine->m_toPixels._fp.d, 0.05f) << name;
            EXPECT_FLOAT_EQ(engine->m_toTwips._fp.a, 20.0f) << name;
        } else {
            ASSERT_EQ(engine->m_toPixels.flags, render::MATRIX::kFixedForm) << name;
            EXPECT_EQ(engine->m_toPixels._fixed.a, 3276) << name;
            EXPECT_EQ(engine->m_toPixels._fixed.d, 3276) << name;
            EXPECT_EQ(engine->m_toTwips._fixed.d, 0x140000) << name;
        }
        // A bullet's 720 twips: layout in twips with outlines, else 36 pixels through the
        // scale (truncated in 16.16 form).
        const int32_t bullet = c.flags ? 720 : c.floatForm ? 36 : 35;
        EXPECT_EQ(engine->toDevice(720, false), bullet) << name;
        EXPECT_EQ(engine->toDevice(0, true), 0) << name;
    }
}

TEST_F(RichEditTest, FieldsOfOnePathAreBothBoundAndEachLeavesOnlyItsOwnEntry)
{
    ScriptPlayer* const movie = loadFile(TARMO_FIELDS_MOVIE);
    player().version().setRootSwfVersion(8);
    ASSERT_EQ(movie->buildFrame(0), 0);
    SObject* const root = rootOf(movie);
    ASSERT_NE(root, nullptr);
    // The fields' script target is the root clip, which has its object.
    const bool ownObject = !root->getScriptObject();
    if (ownObject)
        root->setScriptObject(ScriptObject::create(player(), 0));
    auto engineAt = [&](int32_t depth) -> RichEdit* {
        for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->depth == depth)
                return static_cast<RichEdit*>(child->attr().textEditor.value());
        }
        return nullptr;
    };
    RichEdit* const score = engineAt(1);
    RichEdit* const copy = engineAt(2);
    RichEdit* const note = engineAt(3);
    ASSERT_TRUE(score && copy && note);
    for (RichEdit* engine : {score, copy, note})
        engine->rebindVariable();
    ASSERT_STRNE(score->variablePath(), "");
    EXPECT_STREQ(score->variablePath(), copy->variablePath());
    const std::string path = score->variablePath();
    EXPECT_EQ(boundTo(path.c_str()), (std::vector<RichEdit*>{copy, score})) << "the newest first";
    EXPECT_STREQ(note->variablePath(), "") << "no variable name, no binding";

    // The older script engine reads the first field of a path through the table.
    BoundTextFields* const fields = player().boundTextFields();
    ASSERT_NE(fields, nullptr);
    EXPECT_TRUE(fields->any());
    copy->setHtmlText("1\n2", false);
    StringRep16* const shown = fields->currentText(path.c_str());
    ASSERT_NE(shown, nullptr);
    char* const shownText = shown->toCString();
    EXPECT_STREQ(shownText, "1\r2") << "line ends as CR";
    freeCString(shownText);
    int32_t scroll = -1;
    int32_t maxScroll = -1;
    EXPECT_TRUE(fields->scrollLines(path.c_str(), scroll, maxScroll));
    EXPECT_EQ(scroll, 0);
    EXPECT_EQ(fields->currentText("_level0:nothing"), nullptr);
    // A write to the variable marks each of its fields for redrawing.
    for (RichEdit* engine : {score, copy})
        engine->m_displayNode.value()->flags &= ~kNodeChanged;
    EXPECT_TRUE(fields->markRefresh(path.c_str()));
    for (RichEdit* engine : {score, copy})
        EXPECT_TRUE(engine->m_displayNode.value()->flags & kNodeChanged) << "a bound field is redrawn";
    EXPECT_FALSE(fields->markRefresh("_level0:nothing"));

    copy->rebindVariable();
    EXPECT_EQ(boundTo(path.c_str()), (std::vector<RichEdit*>{copy, score})) << "a rebound field comes back";

    // A field destroyed while its node is alive leaves its node and its own entry.
    SObject* const copyNode = copy->m_displayNode.value();
    delete copy;
    EXPECT_EQ(copyNode->attr().textEditor.value(), nullptr);
    EXPECT_EQ(boundTo(path.c_str()), (std::vector<RichEdit*>{score}));
    score->setVariableName("other");
    EXPECT_TRUE(boundTo(path.c_str()).empty()) << "the last field of a path takes the entry with it";
    EXPECT_EQ(boundTo(score->variablePath()), (std::vector<RichEdit*>{score}));
    if (ownObject)
        root->setScriptObject(nullptr);
}

TEST_F(RichEditTest, ABoundFieldFillsAnUnsetVariableAndTakesASetOneOnItsFirstReadOnly)
{
    ScriptPlayer* const movie = loadFile(TARMO_FIELDS_MOVIE);
    player().version().setRootSwfVersion(8);
    ASSERT_EQ(movie->buildFrame(0), 0);
    SObject* const root = rootOf(movie);
    ASSERT_NE(root, nullptr);
    // The second frame's fields bind while the root has its object.
    const bool ownObject = !root->getScriptObject();
    if (ownObject)
        root->setScriptObject(ScriptObject::create(player(), 0));
    // A clip's object belongs to its movie's security domain, which the reads run in.
    ScriptObject* const object = root->getScriptObject();
    object->setSecurityContext(movie->securityContext);
    setVariable(object, "title", "7");
    ASSERT_EQ(movie->buildFrame(1), 0);
    auto engineAt = [&](int32_t depth) -> RichEdit* {
        for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->depth == depth)
                return static_cast<RichEdit*>(child->attr().textEditor.value());
        }
        return nullptr;
    };
    RichEdit* const greeting = engineAt(4);
    RichEdit* const title = engineAt(5);
    ASSERT_TRUE(greeting && title);
    ASSERT_STRNE(greeting->variablePath(), "");
    ASSERT_STRNE(title->variablePath(), "");

    EXPECT_EQ(textOf(greeting), "abc");
    EXPECT_EQ(variableOf(movie, "greeting"), "abc") << "an unset variable takes the initial text";
    EXPECT_EQ(textOf(title), "7") << "a set variable's value replaces the initial text";
    EXPECT_EQ(variableOf(movie, "title"), "7") << "and keeps its value";
    EXPECT_EQ(player().scriptRun().actionContext(), nullptr) << "each access pops its context";
    EXPECT_EQ(player().version().runningSwfVersion(), 0) << "and gives the version in force back";

    // Only the first read after binding counts.
    setVariable(object, "greeting", "12");
    setVariable(object, "title", "8");
    for (RichEdit* engine : {greeting, title})
        engine->updateFromVariable();
    EXPECT_EQ(textOf(greeting), "abc");
    EXPECT_EQ(textOf(title), "7");
    EXPECT_EQ(variableOf(movie, "title"), "8") << "a later read writes nothing";

    // Binding again makes the next read a first one.
    title->setVariableName("title");
    EXPECT_EQ(textOf(title), "8");

    // The field's text goes back into its variable, as the field's movie writes it.
    title->setHtmlText("9", false);
    title->pushTextToVariable();
    EXPECT_EQ(variableOf(movie, "title"), "9");
    EXPECT_EQ(player().scriptRun().actionContext(), nullptr);
    if (ownObject)
        root->setScriptObject(nullptr);
}

TEST_F(RichEditTest, AFieldWithoutAPathUsesItsInitialTextOnceNamedOrNot)
{
    for (bool named : {false, true}) {
        SObject* const node = nodeOf(recordOf(swfgen::tags::defineEditText(3, field([](swfgen::tags::EditText& t) {
                                                  t.initialText = "hello";
                                              })),
                                              movieOfVersion(5)));
        if (named)
            node->name = name("field");
        RichEdit* const engine = engineOf(node);
        ASSERT_NE(engine, nullptr);
        ASSERT_STREQ(engine->variablePath(), "");
        engine->updateFromVariable();
        EXPECT_EQ(textOf(engine), "hello") << named;
        engine->setHtmlText("12", false);
        engine->updateFromVariable();
        EXPECT_EQ(textOf(engine), "12") << named << ": text set since stays";
        EXPECT_EQ(engine->initialText(), nullptr) << named;
    }
}

TEST_F(RichEditTest, AScript3FieldRegistersNothing)
{
    ScriptPlayer* const script3 = movieOfVersion(9, true);
    ScriptPlayer* const script2 = movieOfVersion(5);
    for (ScriptPlayer* movie : {script3, script2}) {
        auto* clip = nodeOf(nullptr);
        auto* timeline = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                  ScriptThread(&player()));
        timeline->player = movie;
        clip->setTimeline(timeline);
        // The script target of a script-3 field is a clip with an object.
        clip->setScriptObject(ScriptObject::create(player(), 0));
        SObject* const node = nodeOf(recordOf(swfgen::tags::defineEditText(3, field([](swfgen::tags::EditText& t) {
                                                  t.variableName = "v";
                                              })),
                                              movie));
        node->parent = clip;
        RichEdit* const engine = engineOf(node);
        ASSERT_NE(engine, nullptr);
        if (movie == script3) {
            EXPECT_STREQ(engine->variablePath(), "");
            EXPECT_TRUE(boundTo("v").empty());
        } else {
            // A clip at the top of its tree is "/" in slash syntax, its variables on level 0.
            EXPECT_STREQ(engine->variablePath(), "_level0/:v");
            EXPECT_EQ(boundTo("_level0/:v"), std::vector<RichEdit*>{engine});
            delete engine;
        }
        clip->setScriptObject(nullptr);
    }
}

TEST_F(RichEditTest, PlacedEditTextsGetEnginesThatGoWithTheirNodes)
{
    for (const char* path : {TARMO_FIELDS_MOVIE, TARMO_EVERY_TAG_MOVIE}) {
        ScriptPlayer* const movie = loadFile(path);
        player().version().setRootSwfVersion(movie->swfVersion);
        ASSERT_EQ(movie->buildFrame(0), 0) << path;
        SObject* const root = rootOf(movie);
        int32_t fields = 0;
        for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->characterType != int32_t(CharacterType::EditText))
                continue;
            ++fields;
            auto* engine = static_cast<RichEdit*>(child->attr().textEditor.value());
            ASSERT_NE(engine, nullptr) << path << " depth " << child->depth;
            EXPECT_EQ(engine->m_displayNode.value(), child);
            EXPECT_EQ(std::memcmp(&engine->m_bounds, &child->character->bounds, sizeof(SRECT)), 0);
        }
        EXPECT_GT(fields, 0) << path;
    }
    // The every-tag movie's input field, placed by hand: an editable bordered field.
    ScriptPlayer* const everyTag = loadFile(TARMO_EVERY_TAG_MOVIE);
    ASSERT_EQ(everyTag->buildFrame(0), 0);
    SCharacter* input = nullptr;
    for (uint16_t id = 1; id < 200 && !input; ++id) {
        SCharacter* const record = everyTag->findCharacter(id);
        if (record && record->type == CharacterType::EditText && record->bounds.xmax - record->bounds.xmin == 2000)
            input = record;
    }
    ASSERT_NE(input, nullptr);
    PlaceRecord place;
    place.flags = PlaceRecord::kHasCharacter;
    place.character = input;
    place.depth = 40;
    SObject* const node = DisplayList::placeObject(&player(), rootOf(everyTag), place);
    ASSERT_NE(node, nullptr);
    auto* engine = static_cast<RichEdit*>(node->attr().textEditor.value());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->m_editFlags & (RichEdit::kReadOnly | RichEdit::kBorderOrBackground),
              RichEdit::kBorderOrBackground);
    EXPECT_STREQ(engine->variableName(), "name");
}

TEST_F(RichEditTest, PredicatesFollowTheFlagsAndTheSelection)
{
    RichEdit* const engine = engineOf(nodeOf(recordOf(swfgen::tags::defineEditText(3, field([](auto&) {})),
                                                      movieOfVersion(8))));
    ASSERT_NE(engine, nullptr);
    struct Case {
        uint32_t flags;
        int32_t start, end;
        bool selectable, selection, copy, locked, clear, cut;
    };
    const Case cases[] = {
        {0, 0, 0, true, false, false, false, false, false},
        {0, 1, 3, true, true, true, false, true, true},
        {RichEdit::kPassword, 1, 3, true, true, false, false, true, false},
        {RichEdit::kReadOnly, 1, 3, true, true, true, true, false, false},
        {RichEdit::kNotSelectable, 2, 2, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        engine->m_editFlags = c.flags;
        engine->m_selectionStart = c.start;
        engine->m_selectionEnd = c.end;
        const std::string name = "flags " + std::to_string(c.flags) + " selection " + std::to_string(c.start);
        EXPECT_EQ(engine->isSelectable(), c.selectable) << name;
        EXPECT_EQ(engine->hasSelection(), c.selection) << name;
        EXPECT_EQ(engine->canCopy(), c.copy) << name;
        EXPECT_EQ(engine->isLockedForEdit(), c.locked) << name;
        EXPECT_EQ(engine->isEditable(), !c.locked) << name;
        EXPECT_EQ(engine->canClear(), c.clear) << name;
        EXPECT_EQ(engine->canCut(), c.cut) << name;
        EXPECT_EQ(engine->isNotPassword(), !(c.flags & RichEdit::kPassword)) << name;
    }
    engine->saveSelection();
    EXPECT_EQ(engine->m_savedSelectionStart, 2);
    EXPECT_EQ(engine->m_savedSelectionEnd, 2);
    EXPECT_TRUE(engine->hasNoEdges());
    EXPECT_EQ(engine->getScriptObject(), nullptr);

    // The field's device draws its embedded fonts when it uses outlines; that mode stays
    // after the pass until the next one begins.
    for (uint32_t flags : {0u, RichEdit::kUseOutlines}) {
        engine->m_editFlags = flags;
        engine->device().beginDraw(nullptr);
        const EDevice::Mode mode = engine->device().mode();
        EXPECT_EQ(mode, flags ? EDevice::kEmbeddedFonts : EDevice::kDeviceFonts);
        engine->device().endDraw();
        EXPECT_EQ(engine->device().mode(), flags ? EDevice::kEmbeddedFonts : EDevice::kIdle);
    }

    EXPECT_FALSE(player().textOverwrite()) << "insertion inserts at start";
    engine->toggleInsertMode();
    EXPECT_TRUE(player().textOverwrite());
    engine->toggleInsertMode();
    EXPECT_FALSE(player().textOverwrite());
}

TEST_F(RichEditTest, FormatsInternOnceAndTakeColourAndMetricResets)
{
    RichEdit* const engine = engineOf(nodeOf(recordOf(swfgen::tags::defineEditText(3, field([](auto&) {})),
                                                      movieOfVersion(8))));
    ASSERT_NE(engine, nullptr);
    CTECharFormat a;
    a.init("sans", -240, 0, render::SRGB{0xff000000}, 8);
    CTECharFormat b = a;
    b.m_size = -300;
    EXPECT_EQ(engine->internCharFormat(a), 0);
    EXPECT_EQ(engine->internCharFormat(b), 1);
    EXPECT_EQ(engine->internCharFormat(a), 0);
    EXPECT_EQ(engine->charFormats().count(), 2);
    EXPECT_EQ(engine->getCharFormatAt(2), nullptr);
    EXPECT_EQ(engine->getCharFormatAt(-1), nullptr);
    EParaFormat para;
    EXPECT_EQ(engine->internParaFormat(para), 0);
    EXPECT_NE(engine->getParaFormatAt(0), nullptr);

    engine->getCharFormatAt(1)->m_ascent = 9;
    engine->getCharFormatAt(1)->m_styleFlags |= ECharFormat::kMetricsResolved;
    engine->setTextColor(render::SRGB{0xff00ff00});
    EXPECT_EQ(engine->m_defaultFormat.m_color.argb, 0xff00ff00u);
    EXPECT_EQ(engine->getCharFormatAt(0)->m_color.argb, 0xff00ff00u);
    EXPECT_EQ(engine->getCharFormatAt(1)->m_color.argb, 0xff00ff00u);
    engine->m_autoSizeDone = true;
    engine->m_textWidthCache = 5;
    engine->setAutoSizeMode(2);
    EXPECT_EQ(engine->m_autoSize, 2);
    EXPECT_EQ(engine->getCharFormatAt(1)->m_ascent, -1);
    EXPECT_FALSE(engine->getCharFormatAt(1)->m_styleFlags & ECharFormat::kMetricsResolved);
    EXPECT_FALSE(engine->m_autoSizeDone);
    EXPECT_EQ(engine->m_textWidthCache, -1);
}

} // namespace
} // namespace vello
