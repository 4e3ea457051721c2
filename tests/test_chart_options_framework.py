"""The chart options' framework: the code record, configuration families, the block and
configuration bases, and how Python subclasses of them behave."""
import ipywidgets as widgets
import pandas as pd
import pytest

import frameloom.views.chart_builder_options as options
from frameloom.views.chart_builder_options import (Code, ConfigFamily, ConfigFamilyInterface, Configuration,
                                                   DataframeConfig, PlotCreatorBlock, Sampling, YAxisConfigFamily,
                                                   config_class_belongs_to_any_family,
                                                   config_classes_belong_to_same_family)
from chart_support import Builder, FigureType, click, row, shown, texts

FIELDS = ("kwargs", "df_adjustments", "figure_adjustments", "imports")


# ---------------------------------------------------------------- the code record


def test_code_record_fields_are_lists_of_their_own():
    one, two = Code(), Code(kwargs="x='a'")
    assert [getattr(one, f) for f in FIELDS] == [[], [], [], []]
    assert (two.kwargs, two.df_adjustments) == (["x='a'"], [])
    one.kwargs.append("y=1")
    assert Code().kwargs == [] and one.df_adjustments is not one.figure_adjustments
    given = [".head()"]
    record = Code(df_adjustments=given)
    given.append(".tail()")  # the record holds the list itself
    assert record.df_adjustments == [".head()", ".tail()"]
    assert Code(imports="").imports == [""]
    assert Code._create_new_list() == [] and Code._create_new_list() is not Code._create_new_list()


def test_code_record_compares_by_fields_and_is_not_hashable():
    assert Code(kwargs="a=1") == Code(kwargs=["a=1"]) and Code(kwargs="a=1") != Code(imports="a=1")
    assert Code(kwargs="a") < Code(kwargs="b")
    assert repr(Code(kwargs="a=1")) == ("PlotlyFigureCode(kwargs=['a=1'], df_adjustments=[], figure_adjustments=[], "
                                        "imports=[])")
    with pytest.raises(TypeError):
        hash(Code())


class Label(str):
    pass


@pytest.mark.parametrize(("given", "message"), [
    pytest.param({"kwargs": ("x=1", "y=2")}, "Did expect a str or a list but got <class 'tuple'> instead.",
                 id="tuple-of-texts"),
    pytest.param({"kwargs": 3}, "Did expect a str or a list but got <class 'int'> instead.", id="number"),
    pytest.param({"imports": None}, "Did expect a str or a list but got <class 'NoneType'> instead.", id="none"),
    pytest.param({"df_adjustments": [".head()", 1]}, "All items have to be str but got <class 'int'> instead",
                 id="list-with-number"),
    pytest.param({"figure_adjustments": [b"x"]}, "All items have to be str but got <class 'bytes'> instead",
                 id="list-with-bytes"),
])
def test_code_record_refuses_what_is_not_text(given, message):
    with pytest.raises(ValueError) as info:
        Code(**given)
    assert str(info.value) == message


def test_code_record_takes_text_subclasses_and_keywords_only():
    assert Code(kwargs=Label("x=1")).kwargs == ["x=1"] and Code(kwargs=[Label("y")]).kwargs == ["y"]
    for call in (lambda: Code(["x=1"]), lambda: Code(keywords=["x=1"])):
        with pytest.raises(TypeError):
            call()


def test_converter_and_validator_as_functions():
    same = ["a"]
    assert options.str_to_list(same) is same and options.str_to_list("a") == ["a"]
    assert options.list_of_str(None, None, ["a", Label("b")]) is None


# ---------------------------------------------------------------- families


class WithFamilyOnly:
    config_family = "xaxis"


class WithStateOnly:
    config_family = None

    def apply_family_state(self, config):
        pass


class XAxisLike(Configuration):
    config_family = "xaxis"

    def apply_family_state(self, config):
        pass


class SortedXAxisLike(XAxisLike):
    pass


class ColorLike(XAxisLike):
    config_family = "color"


class Plain(Configuration):
    pass


class PlainChild(Plain):
    pass


class Columns(DataframeConfig, Configuration):
    """A frame-dependent option: the chosen columns are its state."""
    columns = ("a",)

    def init_configuration(self):
        self.rendered, self.updated = 0, 0

    def render(self):
        self.rendered += 1
        self.set_content(widgets.HTML(", ".join(self.columns)))

    def get_columns(self):
        return list(self.columns)

    def update_state_based_on_new_df(self):
        self.updated += 1
        present = list(self.chart_builder.frame_history.get_current_df().columns)
        self.columns = tuple(column for column in self.columns if column in present)


class OneColumn(YAxisConfigFamily, Columns):
    name, description = "yAxis", ""

    def apply_family_state(self, config):
        self.columns = config.get_columns()[:1]


class ManyColumns(YAxisConfigFamily, Columns):
    name, description = "yAxis", ""

    def apply_family_state(self, config):
        self.columns = config.get_columns()


@pytest.mark.parametrize(("cls", "belongs"), [
    pytest.param(ConfigFamilyInterface, False, id="interface"),
    pytest.param(ConfigFamily, False, id="family-base"),
    pytest.param(YAxisConfigFamily, True, id="y-axis-family"),
    pytest.param(Configuration, False, id="configuration"),
    pytest.param(WithFamilyOnly, False, id="id-without-state"),
    pytest.param(WithStateOnly, False, id="state-without-id"),
    pytest.param(XAxisLike, True, id="hand-set-id"),
    pytest.param(OneColumn, True, id="member"),
])
def test_family_membership(cls, belongs):
    assert config_class_belongs_to_any_family(cls) is belongs


@pytest.mark.parametrize(("a", "b", "same"), [
    pytest.param(OneColumn, ManyColumns, True, id="y-axis-members"),
    pytest.param(XAxisLike, SortedXAxisLike, True, id="hand-set-and-its-subclass"),
    pytest.param(XAxisLike, ColorLike, False, id="two-families"),
    pytest.param(Plain, PlainChild, False, id="no-families"),
    pytest.param(XAxisLike, Plain, False, id="family-and-none"),
    pytest.param(Plain, XAxisLike, False, id="none-and-family"),
])
def test_same_family_and_similarity(a, b, same):
    assert config_classes_belong_to_same_family(a, b) is same
    instance = b(chart_builder=Builder())
    assert a.is_similar_to(b) is same and a.is_similar_to(instance) is same


def test_a_class_is_similar_to_itself_and_its_instances_only_by_class():
    assert Plain.is_similar_to(Plain) and Plain.is_similar_to(Plain(chart_builder=Builder()))
    assert not Plain.is_similar_to(PlainChild) and not Sampling.is_similar_to(OneColumn)


# ---------------------------------------------------------------- subclass hooks


class Recorder:
    """A class-creation hook above the configuration base, with a keyword of its own."""

    def __init_subclass__(cls, tag=None, **kwargs):
        super().__init_subclass__(**kwargs)
        cls.tag, cls.name_seen_by_recorder = tag, cls.name


class OwnFamily(ConfigFamily):
    pass


class OwnMember(OwnFamily, Configuration):
    pass


class OwnMemberChild(OwnMember):
    pass


class YAxisMember(YAxisConfigFamily, Configuration):
    pass


def test_subclass_hooks_fill_names_and_families():
    class Named(Configuration):
        name, description = "Own name", "Own description"

    class NamedChild(Named):
        pass

    class Tagged(Configuration, Recorder, tag="t"):
        pass

    assert (Plain.name, Plain.description, PlainChild.name) == ("Plain", "", "Plain")
    assert (Named.name, NamedChild.name, NamedChild.description) == ("Own name", "Own name", "Own description")
    # The hooks above the configuration base ran first, with their keyword.
    assert (Tagged.tag, Tagged.name_seen_by_recorder, Tagged.name) == ("t", None, "Tagged")
    own = f"{__name__}.OwnFamily"
    assert (OwnFamily.config_family, OwnMember.config_family, OwnMemberChild.config_family) == (own, own, own)
    # Members run neither the family's hook again nor the configuration base's.
    assert (OwnMember.name, OwnMember.description, YAxisMember.name) == (None, None, None)
    assert YAxisMember.config_family == "frameloom.views.chart_builder_options.YAxisConfigFamily"


def test_abstract_operations_raise_without_message():
    config = Plain(chart_builder=Builder())
    for call in (config.get_code, config.is_valid, DataframeConfig.get_columns.__get__(config),
                 DataframeConfig.update_state_based_on_new_df.__get__(config),
                 lambda: ConfigFamilyInterface().apply_family_state(config)):
        with pytest.raises(NotImplementedError) as info:
            call()
        assert str(info.value) == ""
    with pytest.raises(NotImplementedError):
        YAxisMember(chart_builder=Builder()).apply_family_state(config)


# ---------------------------------------------------------------- blocks


def test_block_construction():
    builder, layout = Builder(), widgets.Layout(height="40px")
    block = PlotCreatorBlock(layout=layout, chart_builder=builder, focus_after_init=True)
    assert (block.layout, block.chart_builder, block.focus_after_init) == (layout, builder, True)
    assert "frameloom-overflow-visible" in block._dom_classes and block.tags == ["PlotCreatorBlock"]
    assert (block.name_label.value, block.name_label.layout.width) == ("TO BE OVERRIDEN", "180px")
    assert block.needs_to_be_refreshed_label.value == "!"
    assert "frameloom-notification-warning" in block.needs_to_be_refreshed_label._dom_classes
    assert block.children == ()  # nothing is shown until the block renders
    # The delete button asks the chart builder that holds the block at click time.
    later = Builder()
    block.chart_builder = later
    click(block.delete_button)
    assert (builder.calls, later.called("remove_config")) == ([], [(block,)])


def test_configuration_construction_tags_then_sets_up_once():
    class Counting(Configuration):
        def init_configuration(self):
            self.set_up = getattr(self, "set_up", 0) + 1
            self.tags_at_set_up = list(self.tags)

    config = Counting(chart_builder=Builder())
    assert (config.set_up, config.tags_at_set_up) == (1, ["Counting", "Configuration"])
    assert config.children == ()


@pytest.mark.parametrize(("supported", "required", "refresh", "flags", "expected"), [
    pytest.param(True, False, False, {}, ["name", "content", "delete"], id="supported"),
    pytest.param(True, True, False, {}, ["name", "content"], id="required"),
    pytest.param(False, False, False, {}, ["name", "content", "delete", "not supported by line"], id="unsupported"),
    pytest.param(False, False, True, {}, ["name", "content", "delete", "!", "not supported by line"],
                 id="refresh-mark-before-not-supported"),
    pytest.param(False, True, True, {"show_name_label": False, "show_delete_button": True,
                                     "show_not_supported_label": False}, ["content", "delete", "!"],
                 id="flags-given"),
])
def test_configuration_layout_follows_the_figure_type(supported, required, refresh, flags, expected):
    figure_type = FigureType("line", supported=[Plain] if supported else [], required=[Plain] if required else [])
    config = Plain(chart_builder=Builder(figure_type=figure_type))
    config.show_needs_to_be_refreshed_label = refresh
    content = widgets.HTML("content")
    config.set_content(content, **flags)
    names = {id(config.name_label): "name", id(config.delete_button): "delete",
             id(config.needs_to_be_refreshed_label): "!"}
    items = row(config)
    assert [names.get(id(item)) or texts(item)[0] for item in items] == expected
    assert shown(config) == [content] and "frameloom-overflow-visible" in config.children[0]._dom_classes


def test_width_goes_to_the_content_column_only():
    block = PlotCreatorBlock(chart_builder=Builder())
    block.set_content(widgets.HTML("a"), widgets.HTML("b"), width="50%")
    (column,) = row(block)
    assert (column.layout.width, block.children[0].layout.width) == ("50%", None)
    block.set_content(widgets.HTML("c"))
    assert row(block)[0].layout.width is None
    assert not column.comm  # the replaced layout was closed; the widgets it showed were not


@pytest.mark.parametrize(("columns", "marked"), [
    pytest.param(["a", "b"], False, id="chosen-column-kept"),
    pytest.param(["b"], True, id="chosen-column-gone"),
])
def test_frame_changes_reach_frame_dependent_configurations_only(columns, marked):
    builder = Builder(figure_type=FigureType(supported=[Columns, Plain]))
    columns_option, plain = Columns(chart_builder=builder), Plain(chart_builder=builder)
    plain.render = lambda: pytest.fail("a configuration that does not depend on the frame rendered")
    builder.frame_history.df = pd.DataFrame({column: [1] for column in columns})
    for config in (columns_option, plain):
        config.df_did_change()
    # Marked only where a chosen column is gone: the outdated-frame note speaks of the rest.
    assert columns_option.rendered == 1
    assert (columns_option.needs_to_be_refreshed_label in row(columns_option)) is marked
    for config in (columns_option, plain):
        config.adjust_to_new_df()
    assert (columns_option.updated, columns_option.rendered) == (1, 2)
    assert columns_option.needs_to_be_refreshed_label not in row(columns_option)
    assert (columns_option._depends_on_df_state(), plain._depends_on_df_state()) == (True, False)


def test_figure_type_change_replaces_an_unsupported_family_member_taking_its_state():
    builder = Builder(figure_type=FigureType("bar", supported=[ManyColumns]))
    old = ManyColumns(chart_builder=builder)
    old.columns = ("b", "c")
    builder.figure_type = FigureType("pie", supported=[OneColumn])
    old.figure_type_did_change()
    ((replaced, new),) = builder.called("replace_config")
    assert replaced is old and type(new) is OneColumn and new.chart_builder is builder
    assert new.get_columns() == ["b"] and new.rendered == 1 and texts(row(new)[1]) == ["b"]
    assert old.rendered == 0


@pytest.mark.parametrize(("cls", "supported", "not_supported_shown"), [
    pytest.param(Plain, [], True, id="unsupported-without-family"),
    pytest.param(ManyColumns, [], True, id="family-without-supported-sibling"),
    pytest.param(ManyColumns, [ManyColumns, OneColumn], False, id="supported-family-member"),
])
def test_figure_type_change_redraws_what_stays(cls, supported, not_supported_shown):
    builder = Builder(figure_type=FigureType("bar", supported=[cls]))
    config = cls(chart_builder=builder)
    config.render = lambda: config.set_content(widgets.HTML("x"))
    builder.figure_type = FigureType("pie", supported=supported)
    config.figure_type_did_change()
    assert builder.called("replace_config") == []
    assert ("not supported by pie" in texts(config)) is not_supported_shown
