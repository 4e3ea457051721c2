"""frameloom's transformation steps.

`ToStringTransformer` is offered here but imported on first use: the row filter asks for it
while the conversion module may still be loading."""


def __getattr__(name):
    if name == "ToStringTransformer":
        from frameloom.transformations.type_cast_step import ToStringTransformer

        return ToStringTransformer
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
