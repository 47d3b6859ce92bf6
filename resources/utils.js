// Script helpers of the style pages. The style list editor learns the chosen
// style from the page title that ChangeTitle sets.
function ChangeTitle(Val)
{
     document.title = Val;
}
